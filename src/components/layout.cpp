/*
 * Draws the frame around the pages and owns the values it shares with them. The constructor
 * provides those values as context, and mounted() starts the one load of the split pane mode. A
 * drag runs through dragging_: pressing the handle sets it, render() then adds the move handler
 * that writes sidebar_width_, and releasing the button over the frame clears it.
 */
#include "components/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/sidebar.h"
#include "routes/route.h"
#include "server_fns/app_settings.h"
#include "ui/html.h"
#include "ui/router.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// NaN needs its own test because it would pass through both comparisons unchanged. Otherwise 120
// becomes 180, 320 stays and 900 becomes 500.
double clamp_width(double client_x) {
    if (std::isnan(client_x)) return Layout::kMinSidebarWidth;
    return std::min(std::max(client_x, Layout::kMinSidebarWidth), Layout::kMaxSidebarWidth);
}

}  // namespace

Layout::Layout() {
    provide_context(split_pane_mode_);
    provide_context(accounts_refresh_);
    provide_context(sidebar_width_);
}

void Layout::mounted() {
    spawn([this] { return load_split_pane_mode(); });
}

Task<void> Layout::load_split_pane_mode() const {
    auto mode = co_await server_fns::get_split_pane_mode();
    // An unreachable back end leaves the default; nobody is told.
    if (!mode) co_return;
    split_pane_mode_.set(std::move(*mode));
}

Node Layout::render() const {
    const bool dragging = dragging_.get();
    std::vector<Item> frame{
        cls(dragging ? "flex h-screen bg-gray-100 dragging" : "flex h-screen bg-gray-100"),
        on_mouseup([this] { dragging_.set(false); })};
    // Pointer moves cross to C++ only while a drag runs, at most once a frame.
    if (dragging) {
        frame.push_back(
            on_mousemove([this](const Event& e) { sidebar_width_.set(clamp_width(e.client_x)); },
                         {.coalesce = true}));
    }
    // The pointer's x can serve as the width because the sidebar is the frame's first column. The
    // limits in the style text repeat kMinSidebarWidth and kMaxSidebarWidth, so change them
    // together.
    return div(std::move(frame),
               div({cls("flex flex-col overflow-hidden flex-shrink-0"),
                    style(fmt::format("width: {}px; min-width: 180px; max-width: 500px;",
                                      sidebar_width_.get()))},
                   component<Sidebar>()),
               div({cls(dragging ? "resize-handle-v active" : "resize-handle-v"),
                    on_mousedown([this] { dragging_.set(true); }, {.prevent_default = true})}),
               main_({cls("flex-1 flex flex-col overflow-hidden")}, outlet<routes::Route>()));
}

}  // namespace tessarin::components
