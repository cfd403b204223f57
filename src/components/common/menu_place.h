#pragma once

#include <optional>
#include <utility>

#include "ui/engine/element_ref.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page's inner size in CSS pixels (innerWidth, innerHeight).
struct ViewSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize&) const = default;
};

// Asks the page; nothing when it cannot answer.
ui::Task<std::optional<ViewSize>> view_size();

// Where a menu `size` pixels long starts along one axis so that it lies
// within 0..`limit`: at `after` when it fits from there, else ending at
// `before` (flipped up or left), else against the far edge. A menu opened at
// a point has both at the point; one opened from a button starts past one
// side of the button and, flipped, ends before the other.
double menu_start(double after, double before, double size, double limit);

struct MenuSpan {
    double start = 0;
    double size = 0;
    bool operator==(const MenuSpan&) const = default;
};

// As menu_start, but a menu that fits on neither side goes to the side
// with more room, cut to that room (it scrolls inside itself), instead of
// over what opened it.
MenuSpan menu_span(double after, double before, double size, double limit);

// Where the mounted box `menu`, opened with its top-left corner at (x, y),
// goes so that it lies inside the window; nothing when it could not be
// measured.
ui::Task<std::optional<std::pair<double, double>>> place_at_point(ui::ElementRef menu, double x,
                                                                  double y);

}  // namespace tessarin::components
