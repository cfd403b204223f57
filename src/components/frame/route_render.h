#pragma once

#include <cstddef>

#include "routes/route.h"
#include "ui/engine/node.h"

namespace tessarin::components {

// What the router shows of `route` at a level: 0 is Layout, the same for
// every route, so that it and its state stay across navigation; 1 (asked for
// by Layout's outlet) is the route's page; any other level is empty.
//
// The page is keyed by its route's name: a route of the same kind with other
// texts hands the same page new props (equal props leave it as it is), and
// another kind of route replaces the page, also where both show the same
// page component (a reply, then a new message).
//
//   component<ui::Router<routes::Route>>({.render = &render_route})
ui::Node render_route(const routes::Route& route, std::size_t level);

}  // namespace tessarin::components
