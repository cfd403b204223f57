#include "shell/browser.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "log/log.h"
#include "shell/gobject_handle.h"

namespace tessarin::shell {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
    GErrorHandle error;
    if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
        TLOG_WARN("tessarin::shell", "could not open the default browser",
                  {{"uri", *uri}, {"error", error.message()}});
    }
}

}  // namespace

void open_in_browser(const std::string& uri) {
    if (const char* log = std::getenv("TESSARIN_BROWSER_LOG"); log != nullptr && *log != '\0') {
        std::ofstream out(log, std::ios::app);
        out << uri << '\n';
        return;
    }
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched,
                                            new std::string(uri));
}

}  // namespace tessarin::shell
