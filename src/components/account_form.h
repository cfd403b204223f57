#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct AccountFormPageProps {
    std::optional<std::string> account_id;  // none: a new account

    bool operator==(const AccountFormPageProps&) const = default;
};

// Adding an account, or editing the one named by `account_id`.
class AccountFormPage : public ui::Component<AccountFormPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
