/*
 * Builds the two pieces that settings sections share: the message box and what stands in for a
 * form that cannot be shown yet. Both are plain functions of their arguments.
 */
#include "components/settings_status.h"

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node settings_status_box(const std::optional<SettingsStatus>& status) {
    if (!status) return none();
    return div({cls(status->success ? "mb-4 px-4 py-2 text-sm text-green-700 bg-green-50 rounded"
                                    : "mb-4 px-4 py-2 text-sm text-red-700 bg-red-50 rounded")},
               status->text);
}

// `loaded` is asked first, so a failed load must also set it: (false, true) still gives
// "Loading...", (true, true) the button, (true, false) nullopt.
std::optional<Node> settings_load_placeholder(bool loaded, bool load_failed,
                                              std::function<void()> retry) {
    if (!loaded) return div({cls("text-sm text-gray-400 py-4")}, "Loading...");
    if (!load_failed) return std::nullopt;
    return div({cls("flex items-center gap-3")},
               button({cls("px-4 py-2 text-sm bg-gray-100 text-gray-800 rounded-lg "
                           "hover:bg-gray-200 transition-colors"),
                       on_click(std::move(retry))},
                      "Try again"));
}

}  // namespace tessarin::components
