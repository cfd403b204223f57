#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// Lists longer than this put only the rows near the viewport into the
// document. A folder page (50 rows) and an ordinary saved search stay below
// it and keep every row in place; a few hundred rows still style and lay out
// within a frame, while thousands take seconds and hundreds of megabytes in
// the web process.
inline constexpr std::size_t kWindowThreshold = 200;

// A message row's height in CSS pixels: the text-xs line (16), py-1 above
// and below (2 x 4) and the 1 px bottom border. Every row has it, whatever
// it shows: the cells never wrap and the line height is fixed.
inline constexpr double kEmailRowHeight = 25;

// Rows kept beyond each edge of the viewport, so that a frame's worth of
// scrolling shows rows that are already there.
inline constexpr std::size_t kRowOverscan = 20;

// The viewport assumed until the container has reported its own height:
// taller than a list pane on common screens, so nothing is missing meanwhile.
inline constexpr double kAssumedViewport = 1200;

// Rows [first, end) of a list.
struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const RowRange&) const = default;
};

// The rows of a list of `count` rows of `row_height` that a container
// scrolled to `scroll_top` with a viewport of `viewport` pixels shows, with
// `overscan` more rows on each side, within the list. A position that is not
// a number counts as the top; without a usable row height every row counts.
RowRange visible_rows(std::size_t count, double row_height, double scroll_top, double viewport,
                      std::size_t overscan);

// Where a list's scroll container stands: its scroll position and viewport
// height as its scroll events report them. A shared handle, compared by
// identity, so it can go into a rows component's props; the rows component
// reads `top` and `viewport` in its render and follows the scrolling by
// itself, without its page.
class ListScroll {
public:
    ui::Signal<double> top{0.0};
    ui::Signal<double> viewport{0.0};  // 0 until the container has told

    // For the scroll container: its (coalesced) scroll listener and its
    // mount handler.
    void on_scroll(const ui::Event& e) const;
    void mounted(const ui::ElementRef& container) const { *container_ = container; }
    // Asks the container for its viewport height.
    ui::Task<void> measure() const;

    // Row `index` of a list of `count` rows, when the list is windowed and
    // the row lies outside the viewport: the window moves to the row and the
    // container scrolls just enough to show it, in the same flush, so that a
    // scroll to the row's element finds it in the document.
    void reveal(std::size_t index, std::size_t count) const;
    // Back to the top, for a list whose content was replaced.
    void reset() const;

    // The container, once mounted.
    const ui::ElementRef& container() const { return *container_; }

    // The viewport height to window with.
    double viewport_height(double reported) const {
        return reported > 0 ? reported : kAssumedViewport;
    }

    bool operator==(const ListScroll&) const = default;

private:
    std::shared_ptr<ui::ElementRef> container_ = std::make_shared<ui::ElementRef>();
};

// How a list lies in its scroll container: the height of each of its rows,
// and how far below the top of the container's content its first row
// starts (a container may hold more than the list). `top_spacer_mounted`
// receives the top spacer, whose position is the first row's.
struct RowWindow {
    double row_height = kEmailRowHeight;
    double offset = 0;
    std::function<void(const ui::ElementRef&)> top_spacer_mounted;
};

// The rows of a list of `count` rows for its container's scroll position:
// every row up to the threshold; beyond it the rows near the viewport
// between two empty spacers whose heights stand for the rows above and
// below. `row(k)` builds row k; the caller keys it. Reads `scroll` only for
// a windowed list.
std::vector<ui::Node> windowed_rows(std::size_t count, const ListScroll& scroll,
                                    const std::function<ui::Node(std::size_t)>& row,
                                    const RowWindow& window = {});

}  // namespace tessarin::components
