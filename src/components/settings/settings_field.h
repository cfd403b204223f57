#pragma once

#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct SettingsFieldProps {
    std::string label;
    std::string value;
    ui::Callback<std::string> oninput;
    std::string placeholder;
    bool is_secret = false;

    bool operator==(const SettingsFieldProps&) const = default;
};

// A labelled one-line input of the settings page; a secret one hides what
// is typed. Every input event hands the whole text, untrimmed, to oninput.
class SettingsField : public ui::Component<SettingsFieldProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
