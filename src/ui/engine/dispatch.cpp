// RootCore's events: a page event to the listeners on its path, and the
// field reports it carries.
#include <algorithm>

#include "ui/engine/detail/root_core.h"
#include "ui/engine/detail/root_core_parts.h"

namespace tessarin::ui::detail {

void RootCore::dispatch(const EventMessage& m) {
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    Event e = m.event;
    if (m.target != 0) e.target = ElementRef(weak_from_this(), m.target);
    if (m.field_seq != 0) {
        seen_seq_ = std::max(seen_seq_, m.field_seq);
        if (m.target != 0) take_report(m.target, &m.event.value, m.event.checked);
        for (std::uint32_t id : m.unchecked) take_report(id, nullptr, false);
    }
    for (std::uint32_t id : m.path) {
        Inst* el = elements_.find(id);
        if (el == nullptr) continue;
        std::vector<std::function<void(const Event&)>> handlers;
        for (const auto& l : el->listeners) {
            if (l.type == e.type) handlers.push_back(l.handler);
        }
        e.current = ElementRef(weak_from_this(), id);
        for (auto& h : handlers) h(e);
    }
}

void RootCore::page_replaced() {
    // A new page numbers its reports afresh and holds what it was sent.
    seen_seq_ = 0;
    for (auto& [id, rendered] : rendered_props_) {
        if (Inst* el = elements_.find(id)) el->props = std::move(rendered);
    }
    rendered_props_.clear();
    stale_fields_.clear();
}

}  // namespace tessarin::ui::detail
