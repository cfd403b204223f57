/*
 * Hands a URI to the desktop's default browser asynchronously or, when TESSARIN_BROWSER_LOG is
 * non-empty, appends it to that file instead. Both routes report failure through failed(), which
 * logs a warning and then calls the handler if one is set.
 */
#include "shell/browser.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "log/log.h"
#include "shell/gobject_handle.h"

namespace tessarin::shell {

namespace {

BrowserFailureHandler& failure_handler() {
    static BrowserFailureHandler handler;
    return handler;
}

void failed(const std::string& uri, const std::string& error) {
    TLOG_WARN("tessarin::shell", "could not open the default browser",
              {{"uri", uri}, {"error", error}});
    if (failure_handler()) failure_handler()(uri, error);
}

void launched(GObject*, GAsyncResult* result, gpointer data) noexcept {
    // Owns the copy made in open_in_browser(), so it is freed on success and failure alike.
    std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
    GErrorHandle error;
    if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
        try {
            failed(*uri, error.message());
        } catch (...) {
            // Nothing may leave a GLib callback.
        }
    }
}

}  // namespace

void set_browser_failure_handler(BrowserFailureHandler handler) {
    failure_handler() = std::move(handler);
}

void open_in_browser(const std::string& uri) {
    if (const char* log = std::getenv("TESSARIN_BROWSER_LOG"); log != nullptr && *log != '\0') {
        // "e": close-on-exec, so a process started meanwhile does not keep the file.
        std::FILE* out = std::fopen(log, "ae");
        bool written = out != nullptr && std::fprintf(out, "%s\n", uri.c_str()) >= 0;
        // Buffered text may be written only at fclose(), so a full disk can show up here after
        // fprintf() succeeded.
        if (out != nullptr && std::fclose(out) != 0) written = false;
        if (!written) {
            failed(uri, fmt::format("cannot write {}", log));
        }
        return;
    }
    // Returns before the launch ends; launched() gets its own copy because `uri` may be gone by
    // then.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched,
                                            new std::string(uri));
}

}  // namespace tessarin::shell
