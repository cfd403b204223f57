#include "main/app.h"

#include <unistd.h>

#include <string_view>

#include "routes/route.h"
#include "routes/route_render.h"
#include "ui/html.h"
#include "ui/router.h"

namespace tessarin::app {

namespace {

// One write, unbuffered, so that lines of concurrent renders never interleave.
void announce_render() {
    static constexpr std::string_view line = "[SSR] App component rendering on server\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

// Served from the program's own assets: icons work offline, and no start
// tells a third party the user's address.
std::string icon_stylesheet_url() { return "/assets/fontawesome/css/all.min.css"; }

ui::Node App::render() const {
    announce_render();
    using namespace ui;
    return fragment(
        stylesheet("/assets/tailwind.css"), stylesheet("/assets/main.css"),
        head(el("link", {attr("rel", "stylesheet"), attr("href", icon_stylesheet_url())})),
        component<Router<routes::Route>>({.render = &routes::render_route}));
}

}  // namespace tessarin::app
