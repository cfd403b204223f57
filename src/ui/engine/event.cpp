/*
 * Translates event types to wire names and back by scanning one table generated from
 * TESSARIN_UI_EVENTS, and tests key events against a KeyMatch.
 */
#include "ui/engine/event.h"

#include <utility>

namespace tessarin::ui {

namespace {
// The views point at string literals, so names returned from here stay valid for the whole run.
constexpr std::pair<EventType, std::string_view> kNames[] = {
#define TESSARIN_UI_EVENT_NAME(name, wire) {EventType::name, wire},
    TESSARIN_UI_EVENTS(TESSARIN_UI_EVENT_NAME)
#undef TESSARIN_UI_EVENT_NAME
};

bool modifier_ok(const std::optional<bool>& wanted, bool held) {
    return !wanted || *wanted == held;
}
}  // namespace

std::string_view event_name(EventType type) {
    for (const auto& [t, n] : kNames) {
        if (t == type) return n;
    }
    // A value outside the enum gives an empty name.
    return {};
}

std::optional<EventType> event_type_from_name(std::string_view name) {
    for (const auto& [t, n] : kNames) {
        if (n == name) return t;
    }
    return std::nullopt;
}

bool KeyMatch::matches(const Event& e) const {
    return e.key == key && modifier_ok(ctrl, e.ctrl) && modifier_ok(shift, e.shift) &&
           modifier_ok(alt, e.alt) && modifier_ok(meta, e.meta);
}

}  // namespace tessarin::ui
