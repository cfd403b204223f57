#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/common/form.h"
#include "models/server_call_error.h"
#include "ui/engine/load_state.h"
#include "ui/engine/node.h"

namespace tessarin::components {

// The green or red box of a section's message, or nothing while there is none.
ui::Node settings_status_box(const std::optional<FormStatus>& status);

// The words of a section's failed read of its stored settings.
std::string settings_load_failure(const models::ServerCallError& failure);

// A section's body: `form()` once its settings are loaded; until then
// "Loading...", or after a failed load `retry`, the notice that tries again.
ui::Node settings_body(const ui::LoadStatus& load, ui::Node retry,
                       const std::function<ui::Node()>& form);

// The message after a save: `done_text`, or "Error: ..." with the reason.
FormStatus settings_save_status(const std::expected<void, models::ServerCallError>& saved,
                                std::string done_text);

// A section's button: blue for its save, grey for the others. `busy` disables it.
enum class SettingsButton { Save, Other };
ui::Node settings_button(SettingsButton kind, bool busy, std::string text,
                         std::function<void()> on_click);

// A section of the settings page: its heading, its introduction, the
// message box (a failed load's reason while there is one, else `status`)
// and its body.
ui::Node settings_section(std::string title, std::vector<ui::Node> intro,
                          const ui::LoadStatus& load, const std::optional<FormStatus>& status,
                          ui::Node body);

}  // namespace tessarin::components
