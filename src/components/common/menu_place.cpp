/*
 * Works out where a popup menu goes so that it stays inside the window. The arithmetic treats one
 * axis at a time and knows nothing of the page; place_at_point supplies it with measured sizes and
 * runs it for each axis.
 */
#include "components/common/menu_place.h"

#include <algorithm>

#include "ui/engine/script.h"

namespace tessarin::components {

ui::Task<std::optional<ViewSize>> view_size() {
    auto view = co_await ui::eval("return [innerWidth, innerHeight]");
    if (!view || !view->is_array() || view->size() != 2 || !(*view)[0].is_number() ||
        !(*view)[1].is_number()) {
        co_return std::nullopt;
    }
    co_return ViewSize{(*view)[0].get<double>(), (*view)[1].get<double>()};
}

// With after 600, before 580, size 300 and limit 800, the menu would end at 900, so it flips to
// start at 280. One longer than the limit that fits neither way starts at 0.
double menu_start(double after, double before, double size, double limit) {
    if (after + size <= limit) return after;
    if (before - size >= 0) return before - size;
    return std::max(0.0, limit - size);
}

MenuSpan menu_span(double after, double before, double size, double limit) {
    // These are the same tests menu_start makes, so its far-edge fallback is not reached from
    // here.
    if (after + size <= limit || before - size >= 0) {
        return {menu_start(after, before, size, limit), size};
    }
    const double below = std::max(0.0, limit - after);
    const double above = std::max(0.0, before);
    // With after 500, before 460, size 600 and limit 800 there is room for 300 below and 460
    // above, giving {0, 460}. A tie goes below.
    if (below >= above) return {after, below};
    return {0, above};
}

ui::Task<std::optional<std::pair<double, double>>> place_at_point(ui::ElementRef menu, double x,
                                                                  double y) {
    auto rect = co_await menu.bounding_rect();
    if (!rect) co_return std::nullopt;
    auto view = co_await view_size();
    if (!view) co_return std::nullopt;
    co_return std::pair{menu_start(x, x, rect->width, view->width),
                        menu_start(y, y, rect->height, view->height)};
}

}  // namespace tessarin::components
