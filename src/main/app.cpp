#include "main/app.h"

#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "components/frame/route_render.h"
#include "routes/route.h"
#include "ui/engine/errors.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::app {

namespace {

// One write, unbuffered, so that lines of concurrent renders never interleave.
void announce_render() {
    static constexpr std::string_view line = "[SSR] App component rendering on server\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Moves the router to the path of a page load. Below the router, since it
// needs the router's navigator; it draws nothing.
class FollowWebViewLoads final : public ui::Component<> {
public:
    FollowWebViewLoads() {
        watch([this] { return loads_.get(); }, [this](const WebViewLoad& load) { follow(load); });
    }
    ui::Node render() const override { return ui::none(); }

private:
    void follow(const WebViewLoad& load) const {
        if (load.count == 0) return;
        auto route = routes::Route::from_str(load.path);
        if (!route) {
            ui::report_error(fmt::format("Failed to parse route {}", route.error().to_string()));
            return;
        }
        if (*route != nav_.peek()) nav_.push(*route);
    }

    WebViewLoads loads_ = use_context<WebViewLoads>();
    ui::Navigator<routes::Route> nav_ = use_context<ui::Navigator<routes::Route>>();
};

ui::Node render_following(const routes::Route& route, std::size_t level) {
    ui::Node node = components::render_route(route, level);
    if (level != 0) return node;
    return ui::fragment(ui::component<FollowWebViewLoads>(), std::move(node));
}

}  // namespace

void note_page_message(const WebViewLoads& loads, std::string_view message) {
    // Most messages are events; they need no second parse.
    if (message.find("\"ready\"") == std::string_view::npos) return;
    const auto m = nlohmann::json::parse(message, nullptr, false);
    if (!m.is_object() || m.value("t", nlohmann::json()) != "ready") return;
    WebViewLoad load = loads.peek();
    ++load.count;
    const auto path = m.find("path");
    load.path = path != m.end() && path->is_string() ? path->get<std::string>() : "/";
    loads.set(std::move(load));
}

App::App() {
    if (props().web_view_loads) provide_context(*props().web_view_loads);
    if (props().listener) provide_context(*props().listener);
    if (props().downloads) provide_context(*props().downloads);
    if (props().browser_failures) provide_context(*props().browser_failures);
}

// Served from the program's own assets: icons work offline, and no start
// tells a third party the user's address.
std::string icon_stylesheet_url() { return "/assets/fontawesome/css/all.min.css"; }

std::string icon_font_url() { return "/assets/fontawesome/webfonts/fa-solid-900.woff2"; }

std::vector<std::string> stylesheet_urls() {
    return {"/assets/tailwind.css", "/assets/main.css", icon_stylesheet_url()};
}

ui::Node App::render() const {
    announce_render();
    using namespace ui;
    // The window's page links the stylesheets in its own head, where they
    // load alongside the bridge: linked from here they would be fetched only
    // once the first patch arrives, and the sidebar's first styled frame
    // would wait for them.
    std::vector<Node> links;
    if (!props().web_view_loads) {
        for (auto& url : stylesheet_urls()) links.push_back(stylesheet(std::move(url)));
    }
    return fragment(
        std::move(links),
        component<Router<routes::Route>>(
            {.render = props().web_view_loads ? &render_following : &components::render_route}));
}

}  // namespace tessarin::app
