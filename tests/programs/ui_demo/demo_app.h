#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "ui/engine/node.h"

namespace tessarin::ui_demo {

// The demo's two pages.
struct DemoRoute {
    enum class Page { home, second };
    Page page = Page::home;

    std::string to_string() const;
    static std::expected<DemoRoute, std::string> from_str(std::string_view location);
    bool operator==(const DemoRoute&) const = default;
};

// Level 0: the widgets and an outlet; level 1: the page of the route.
ui::Node render_route(const DemoRoute& route, std::size_t level);

// The root node to mount: the router over DemoRoute.
ui::Node demo_root();

}  // namespace tessarin::ui_demo
