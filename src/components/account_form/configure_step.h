#pragma once

#include <optional>
#include <string>

#include "components/account_form/account_form_record.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct ConfigureStepProps {
    bool is_edit = false;
    AccountFormValues form;
    bool oauth_waiting = false;
    // While waiting: why the browser did not open, and the address to open by hand.
    std::optional<std::string> browser_error;
    std::string auth_address;
    bool saving = false;
    bool testing = false;
    // Off while an account being edited has not been read: a save would
    // overwrite it with the form's defaults.
    bool can_save = true;
    ui::Callback<AccountFormText, std::string> on_change;
    ui::Callback<> on_back;
    ui::Callback<> on_oauth;
    ui::Callback<> on_toggle_manual;
    ui::Callback<> on_test;
    ui::Callback<> on_save;

    bool operator==(const ConfigureStepProps&) const = default;
};

// The server settings, or the sign-in offered in their place; Test and Save.
class ConfigureStep : public ui::Component<ConfigureStepProps> {
public:
    ui::Node render() const override;

private:
    ui::Node manual_section(bool offered) const;

    ui::Callback<std::string> edits(AccountFormText text) const {
        return [this, text](const std::string& t) { props().on_change(text, t); };
    }

    // Stored once so that the fields skip their render while unchanged.
    ui::Callback<std::string> set_name_ = edits(&AccountFormValues::name);
    ui::Callback<std::string> set_username_ = edits(&AccountFormValues::username);
    ui::Callback<std::string> set_password_ = edits(&AccountFormValues::password);
    ui::Callback<std::string> set_imap_host_ = edits(&AccountFormValues::imap_host);
    ui::Callback<std::string> set_imap_port_ = edits(&AccountFormValues::imap_port);
    ui::Callback<std::string> set_smtp_host_ = edits(&AccountFormValues::smtp_host);
    ui::Callback<std::string> set_smtp_port_ = edits(&AccountFormValues::smtp_port);
};

}  // namespace tessarin::components
