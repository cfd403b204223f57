#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/engine/node.h"

namespace tessarin::components {

// The message box of a settings section: a text and whether it reports a
// success.
struct SettingsStatus {
    std::string text;
    bool success = false;
    bool operator==(const SettingsStatus&) const = default;
};

// The green or red box, or nothing while there is no message.
ui::Node settings_status_box(const std::optional<SettingsStatus>& status);

// What a section shows in place of its form until its settings are loaded:
// "Loading...", or after a failed load a "Try again" button that calls
// `retry`. Nothing once the settings are there.
std::optional<ui::Node> settings_load_placeholder(bool loaded, bool load_failed,
                                                  std::function<void()> retry);

}  // namespace tessarin::components
