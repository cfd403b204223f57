#pragma once

#include <string>

#include "components/account_form/account_form_record.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct EmailEntryStepProps {
    std::string email;
    std::string name;
    bool detecting = false;
    ui::Callback<AccountFormText, std::string> on_change;
    ui::Callback<> on_continue;

    bool operator==(const EmailEntryStepProps&) const = default;
};

// The address and display name, and Continue.
class EmailEntryStep : public ui::Component<EmailEntryStepProps> {
public:
    ui::Node render() const override;

private:
    // Stored once so that the fields skip their render while unchanged.
    ui::Callback<std::string> set_email_{
        [this](const std::string& t) { props().on_change(&AccountFormValues::email, t); }};
    ui::Callback<std::string> set_name_{
        [this](const std::string& t) { props().on_change(&AccountFormValues::name, t); }};
};

}  // namespace tessarin::components
