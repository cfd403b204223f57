#include "components/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "components/sidebar.h"
#include "routes/route.h"
#include "server_fns/app_settings.h"
#include "ui/html.h"
#include "ui/router.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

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
    // Writing an equal text would still re-render every reader.
    if (*mode != split_pane_mode_.peek()) split_pane_mode_.set(std::move(*mode));
}

Node Layout::render() const {
    const bool dragging = dragging_.get();
    return div({cls(dragging ? "flex h-screen bg-gray-100 dragging" : "flex h-screen bg-gray-100"),
                on_mousemove([this](const Event& e) {
                    if (!dragging_.peek()) return;
                    sidebar_width_.set(clamp_width(e.client_x));
                }),
                on_mouseup([this] {
                    if (dragging_.peek()) dragging_.set(false);
                })},
               div({cls("flex flex-col overflow-hidden flex-shrink-0"),
                    style(fmt::format("width: {}px; min-width: 180px; max-width: 500px;",
                                      sidebar_width_.get()))},
                   component<Sidebar>()),
               div({cls(dragging ? "resize-handle-v active" : "resize-handle-v"),
                    on_mousedown([this] { dragging_.set(true); }, {.prevent_default = true})}),
               main_({cls("flex-1 flex flex-col overflow-hidden")}, outlet<routes::Route>()));
}

}  // namespace tessarin::components
