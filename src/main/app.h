#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/account_form/account_form_signin.h"
#include "components/common/shared_values.h"
#include "components/reader/attachment_sink.h"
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

// The web view's latest load of the interface page, as its bridge reports
// starting: how many loads so far and the path of the last. The shell always
// loads "/"; a WebDriver session may load any route's path.
struct WebViewLoad {
    std::uint64_t count = 0;  // bridge starts so far; 0: none yet
    std::string path = "/";
    bool operator==(const WebViewLoad&) const = default;
};
using WebViewLoads = ui::Signal<WebViewLoad>;

// Counts a "ready" message of the bridge ({"t":"ready","path":"/settings"})
// into `loads`; other messages leave it as it is. A ready without a path
// counts as "/".
void note_page_message(const WebViewLoads& loads, std::string_view message);

struct AppProps {
    // The window's page loads: the router moves to the path of each load
    // that differs from where it stands. None in pages the listener renders.
    std::optional<WebViewLoads> web_view_loads;
    // Set when the local listener could not start (the window's only).
    std::optional<components::ListenerState> listener;
    // Where downloaded attachments go (the window's only).
    std::optional<components::AttachmentDownloads> downloads;
    // The window's failures to open the browser for a sign-in.
    std::optional<components::BrowserFailures> browser_failures;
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
