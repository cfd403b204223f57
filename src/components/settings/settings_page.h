#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The program's version as the About section shows it.
inline constexpr const char* kProgramVersion = TESSARIN_VERSION;

// Accounts, sign-in credentials, updates, split-pane mode and version. The
// account list is read again whenever accounts_refresh changes, the rows
// on show staying until the answer; until the first answer the page shows
// nothing. A failed read is tried again by itself, and a newer list that
// another part of the window read (the sidebar's) is taken at once.
class SettingsPage : public ui::Component<> {
public:
    SettingsPage();
    ui::Node render() const override;

private:
    ui::Task<void> delete_account(std::string id) const;
    ui::Task<void> store_split_pane_mode(std::string mode) const;

    SplitPaneMode split_pane_mode_;
    AccountListOwner account_list_;
    // The number of the newest read whose list the page shows or waits for.
    mutable std::uint64_t newest_read_ = 0;
    // One list, so one key.
    ui::Resource<std::vector<models::Account>> accounts_ =
        use_resource([] { return std::monostate(); },
                     [this](std::monostate) {
                         newest_read_ = account_list_.number_read();
                         return account_list_.read(newest_read_);
                     });
};

}  // namespace tessarin::components
