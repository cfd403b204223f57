#pragma once

#include <cstddef>

#include "routes/route.h"
#include "ui/node.h"

namespace tessarin::routes {

// What the router shows of `route` at a level: 0 is Layout, the same for
// every route, so that it and its state stay across navigation; 1 (asked for
// by Layout's outlet) is the route's component; any other level is empty.
//
//   component<ui::Router<Route>>({.render = &render_route})
ui::Node render_route(const Route& route, std::size_t level);

}  // namespace tessarin::routes
