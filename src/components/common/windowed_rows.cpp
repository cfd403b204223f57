/*
 * Keeps long lists cheap by building nodes only for the rows near the viewport. The windowed_rows
 * function reads the scroll position and viewport height from a ListScroll, visible_rows turns
 * them into a row range, and two spacers stand in for the rows left out. Scroll events and measure
 * feed those signals, while reveal and reset also move the container itself.
 */
#include "components/common/windowed_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

RowRange visible_rows(std::size_t count, double row_height, double scroll_top, double viewport,
                      std::size_t overscan) {
    // Written as a negation so that NaN, which fails every comparison, is caught too.
    if (!(row_height > 0) || !std::isfinite(row_height)) return {0, count};
    if (!std::isfinite(scroll_top) || scroll_top < 0) scroll_top = 0;
    if (!std::isfinite(viewport) || viewport < 0) viewport = 0;
    const double n = static_cast<double>(count);
    // Clamped to the count while still a double, since converting a value too large for size_t is
    // undefined. With 1000 rows of 25 px, scroll_top 1000, viewport 500 and overscan 20, the rows
    // in view are 40 to 60 and the result is [20, 80).
    const double top_row = std::min(n, std::floor(scroll_top / row_height));
    const double bottom_row = std::min(n, std::ceil((scroll_top + viewport) / row_height));
    const auto top = static_cast<std::size_t>(top_row);
    const auto bottom = static_cast<std::size_t>(bottom_row);
    const std::size_t first = top > overscan ? top - overscan : 0;
    // Bottom is at most count, so the subtraction cannot wrap, and the end never passes the count.
    const std::size_t end = count - bottom > overscan ? bottom + overscan : count;
    return {std::min(first, end), end};
}

void ListScroll::on_scroll(const Event& e) const {
    top.set(e.scroll_top);
    // A height of zero is ignored, which keeps the last known height or the assumed one.
    if (e.client_height > 0) viewport.set(e.client_height);
}

Task<void> ListScroll::measure() const {
    const ElementRef container = *container_;
    if (!container) co_return;
    auto metrics = co_await container.scroll_metrics();
    if (!metrics) co_return;
    if (metrics->client_height > 0) viewport.set(metrics->client_height);
}

void ListScroll::reveal(std::size_t index, std::size_t count) const {
    if (count <= kWindowThreshold || index >= count) return;
    const double current = top.peek();
    const double height = viewport_height(viewport.peek());
    const double row_top = static_cast<double>(index) * kEmailRowHeight;
    const double row_bottom = row_top + kEmailRowHeight;
    double target = current;
    if (row_top < current) {
        target = row_top;
    } else if (row_bottom > current + height) {
        // Puts the row at the bottom edge: row 300 ends at 7525, so a 500 px viewport scrolls to
        // 7025.
        target = std::max(0.0, row_bottom - height);
    }
    if (target == current) return;
    top.set(target);
    container_->set_scroll_top(target);
}

void ListScroll::reset() const {
    top.set(0.0);
    container_->set_scroll_top(0);
}

std::vector<Node> windowed_rows(std::size_t count, const ListScroll& scroll,
                                const std::function<Node(std::size_t)>& row,
                                const RowWindow& window) {
    std::vector<Node> nodes;
    if (count <= kWindowThreshold) {
        nodes.reserve(count);
        for (std::size_t k = 0; k < count; ++k) nodes.push_back(row(k));
        return nodes;
    }
    double top = scroll.top.get();
    double viewport = scroll.viewport_height(scroll.viewport.get());
    if (window.offset != 0 && std::isfinite(window.offset)) {
        // The part of the viewport that lies on the list: nothing of it
        // while the list is still below the viewport's bottom edge.
        if (!std::isfinite(top) || top < 0) top = 0;
        // With offset 300, top 100 and viewport 500, top becomes -200: the list starts 200 px down
        // the viewport, so 300 px of it remain and the list's own top is 0.
        top -= window.offset;
        if (top < 0) {
            viewport = std::max(0.0, viewport + top);
            top = 0;
        }
    }
    const double height = window.row_height;
    const RowRange range = visible_rows(count, height, top, viewport, kRowOverscan);
    auto spacer = [height](std::size_t rows, const char* which) {
        return div({cls("row-spacer"), data("spacer", which),
                    style(fmt::format("height: {}px;", static_cast<double>(rows) * height))});
    };
    nodes.reserve(range.end - range.first + 2);
    Node top_spacer = spacer(range.first, "top");
    if (window.top_spacer_mounted) top_spacer.element()->on_mounted = window.top_spacer_mounted;
    nodes.push_back(std::move(top_spacer).keyed("spacer-top"));
    for (std::size_t k = range.first; k < range.end; ++k) nodes.push_back(row(k));
    nodes.push_back(spacer(count - range.end, "bottom").keyed("spacer-bottom"));
    return nodes;
}

}  // namespace tessarin::components
