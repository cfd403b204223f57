#pragma once

#include <optional>
#include <string>

#include "ui/node.h"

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

}  // namespace tessarin::components
