#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/common/shared_values.h"
#include "ui/engine/component.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"

namespace tessarin::app {

// The icon font's stylesheet (Font Awesome 6.5.1), among the program's own
// assets.
std::string icon_stylesheet_url();

// The interface's stylesheets, in cascade order: the utility classes, the
// program's own rules (which win at equal specificity), the icon font.
std::vector<std::string> stylesheet_urls();

// The icon font the sidebar's icons use (solid, weight 900), as the icon
// stylesheet names it.
std::string icon_font_url();

// One start of the page's bridge and the path the page was loaded at. The
// shell always loads "/"; a WebDriver session may load any route's path.
struct PageLoad {
    std::uint64_t count = 0;  // bridge starts so far; 0: none yet
    std::string path = "/";
    bool operator==(const PageLoad&) const = default;
};
using PageLoads = ui::Signal<PageLoad>;

// Counts a "ready" message of the bridge ({"t":"ready","path":"/settings"})
// into `loads`; other messages leave it as it is. A ready without a path
// counts as "/".
void note_page_message(const PageLoads& loads, std::string_view message);

struct AppProps {
    // The window's page loads: the router moves to the path of each load
    // that differs from where it stands. None in pages the listener renders.
    std::optional<PageLoads> page_loads;
    // Set when the local listener could not start (the window's only).
    std::optional<components::ListenerState> listener;
    bool operator==(const AppProps&) const = default;
};

// The root component: the interface's three stylesheets in the document head
// (in pages the listener renders; the window's page carries them itself) and
// the router over Route, which renders every page inside the layout.
class App : public ui::Component<AppProps> {
public:
    App();
    ui::Node render() const override;
};

}  // namespace tessarin::app
