/*
 * Builds the parts that the settings sections share, so that they load, fail and save with the
 * same look and wording. A section turns its load status into a body with settings_body(), its
 * save result into a message with settings_save_status(), and hands both to settings_section() for
 * the frame. Nothing here keeps state.
 */
#include "components/settings/settings_status.h"

#include <fmt/format.h>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node settings_status_box(const std::optional<FormStatus>& status) {
    if (!status) return none();
    return div({cls(status->success ? "mb-4 px-4 py-2 text-sm text-green-700 bg-green-50 rounded"
                                    : "mb-4 px-4 py-2 text-sm text-red-700 bg-red-50 rounded"),
                data("part", "settings-status")},
               status->text);
}

std::string settings_load_failure(const models::ServerCallError& failure) {
    return fmt::format("Could not load settings: {}", failure.text());
}

// `form` is called only in the last case, so a builder may count on loaded values. `retry` arrives
// already built and is dropped unless the load failed.
Node settings_body(const ui::LoadStatus& load, Node retry, const std::function<Node()>& form) {
    // While a failed read is tried again its failure stays on show.
    if (load.error) return div({cls("py-2")}, std::move(retry));
    if (load.loading) return div({cls("text-sm text-gray-400 py-4")}, "Loading...");
    return form();
}

FormStatus settings_save_status(const std::expected<void, models::ServerCallError>& saved,
                                std::string done_text) {
    // The flag picks the colour of the message box: true for green, false for red.
    if (saved) return FormStatus{std::move(done_text), true};
    return FormStatus{fmt::format("Error: {}", saved.error().text()), false};
}

Node settings_button(SettingsButton kind, bool busy, std::string text,
                     std::function<void()> on_press) {
    // Both kinds fade when disabled, so `busy` is visible without a change of text; a different
    // text is up to the caller.
    return button({cls(kind == SettingsButton::Save
                           ? "px-4 py-2 text-sm bg-blue-600 text-white rounded-lg "
                             "hover:bg-blue-700 transition-colors disabled:opacity-50"
                           : "px-4 py-2 text-sm bg-gray-100 text-gray-800 rounded-lg "
                             "hover:bg-gray-200 transition-colors disabled:opacity-50"),
                   disabled(busy), on_click(std::move(on_press))},
                  std::move(text));
}

Node settings_section(std::string title, std::vector<Node> intro, const ui::LoadStatus& load,
                      const std::optional<FormStatus>& status, Node body) {
    // A load failure outranks `status`, which reappears once the error is gone. The conditional
    // makes a temporary optional that lives until the box has been built.
    return div(
        {cls("mb-8")}, h3({cls("text-md font-semibold text-gray-700 mb-2")}, std::move(title)),
        p({cls("text-sm text-gray-500 mb-4")}, std::move(intro)),
        settings_status_box(load.error ? FormStatus{*load.error, false} : status), std::move(body));
}

}  // namespace tessarin::components
