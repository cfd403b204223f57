#pragma once

// A stand-in for Layout in page tests: it provides the split-pane mode that a
// test sets and renders the routed page, and keeps the router's navigator so
// that a test can move to another route.

#include <optional>
#include <string>

#include "components/common/shared_values.h"
#include "components/frame/route_render.h"
#include "routes/route.h"
#include "ui/engine/router.h"

namespace tessarin::testing {

inline ui::Signal<std::string>& test_mode() {
    static ui::Signal<std::string> mode{std::string("off")};
    return mode;
}

class Shell : public ui::Component<> {
public:
    static inline std::optional<ui::Navigator<routes::Route>> nav;
    Shell() {
        provide_context(components::SplitPaneMode(test_mode()));
        nav = use_context<ui::Navigator<routes::Route>>();
    }
    ui::Node render() const override { return ui::outlet<routes::Route>(); }
};

inline ui::Node render_page(const routes::Route& route, std::size_t level) {
    if (level == 0) return ui::component<Shell>();
    return components::render_route(route, level);
}

}  // namespace tessarin::testing
