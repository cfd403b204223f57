#pragma once

#include <expected>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/component.h"
#include "ui/engine/server_data.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The program's version as the About section shows it.
inline constexpr const char* kProgramVersion = TESSARIN_VERSION;

// Accounts, sign-in credentials, updates, split-pane mode and version. The
// account list is read again whenever accounts_refresh changes; until it
// is there the page shows nothing.
class SettingsPage : public ui::Component<> {
public:
    using Accounts = std::expected<std::vector<models::Account>, models::ServerCallError>;

    SettingsPage();
    ui::Node render() const override;

private:
    ui::Task<void> delete_account(std::string id) const;
    ui::Task<void> store_split_pane_mode(std::string mode) const;

    SplitPaneMode split_pane_mode_;
    AccountListOwner account_list_;
    ui::ServerData<Accounts> accounts_;
};

}  // namespace tessarin::components
