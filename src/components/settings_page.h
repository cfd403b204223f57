#pragma once

#include "ui/component.h"

namespace tessarin::components {

// Accounts, sign-in credentials, split-pane mode and updates.
class SettingsPage : public ui::Component<> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
