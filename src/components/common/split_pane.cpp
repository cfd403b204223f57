/*
 * Sizes and builds a list and its reading pane, and moves the divider between them. The list takes
 * ratio and the reading pane the rest, so one signal sizes both. Pressing the divider sets
 * dragging, drag_to turns pointer positions into a new ratio, and release ends the drag.
 */
#include "components/common/split_pane.h"

#include <fmt/format.h>

#include <cmath>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

std::string pane_size_style(bool side_by_side, double share) {
    return fmt::format("{}: {:.1f}%; flex-shrink: 0;", side_by_side ? "width" : "height",
                       share * 100);
}

double share_at(const Rect& page, double x, double y, bool side_by_side) {
    double r = side_by_side ? (x - page.x) / page.width : (y - page.y) / page.height;
    // With the page at x = 100 and 1000 wide, a pointer at 400 gives 0.3. A page of zero width can
    // give 0/0, and since NaN fails both range comparisons it needs its own test.
    if (std::isnan(r) || r < 0.2) r = 0.2;
    if (r > 0.8) r = 0.8;
    return r;
}

Node SplitDivider::render() const {
    const auto& p = props();
    std::string c = p.side_by_side ? "resize-handle-v" : "resize-handle-h";
    if (p.active) c += " active";
    return div(
        {cls(std::move(c)), on_mousedown([cb = p.on_press] { cb(); }, {.prevent_default = true})});
}

std::string SplitPane::root_class(SplitLayout layout, bool also_dragging) const {
    std::string c = layout.side_by_side ? "flex-1 flex flex-row overflow-hidden"
                                        : "flex-1 flex flex-col overflow-hidden";
    // The signal is read first, so the caller's render subscribes to it even when also_dragging is
    // true.
    if (dragging.get() || also_dragging) c += " dragging";
    return c;
}

const char* SplitPane::list_class(SplitLayout layout) {
    return layout.split ? "flex flex-col overflow-hidden split-list"
                        : "flex-1 flex flex-col overflow-hidden";
}

std::string SplitPane::list_size(SplitLayout layout) const {
    return layout.split ? pane_size_style(layout.side_by_side, ratio.get()) : std::string();
}

Node SplitPane::divider(SplitLayout layout) const {
    if (!layout.split) return none();
    return component<SplitDivider>(
        {.side_by_side = layout.side_by_side, .active = dragging.get(), .on_press = press_});
}

Node SplitPane::pane(SplitLayout layout, Node content) const {
    if (!layout.split) return none();
    return div({cls("flex flex-col overflow-hidden split-reader"),
                style(pane_size_style(layout.side_by_side, 1.0 - ratio.get()))},
               std::move(content));
}

Task<void> SplitPane::drag_to(double x, double y, bool side_by_side) const {
    auto rect = co_await root_->bounding_rect();
    // Without a rectangle the ratio stays as it was.
    if (!rect) co_return;
    ratio.set(share_at(*rect, x, y, side_by_side));
}

bool SplitPane::release() const {
    if (!dragging.peek()) return false;
    dragging.set(false);
    return true;
}

}  // namespace tessarin::components
