#pragma once

#include <expected>
#include <vector>

#include "components/folder_tree.h"
#include "components/layout.h"
#include "components/shared_values.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/component.h"
#include "ui/engine/server_data.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The left column: title, "Compose" (only with an account), one section per
// account with its folder tree, and the links to add an account and to the
// settings. The account list is read again whenever accounts_refresh
// changes; until the answer is there the sidebar shows nothing. A failed read
// says so with the error, in place of the accounts.
class Sidebar : public ui::Component<> {
public:
    using Accounts = std::expected<std::vector<models::Account>, models::ServerCallError>;

    Sidebar();
    ui::Node render() const override;

private:
    AccountsRefresh accounts_refresh_;
    std::optional<BackendReads> reads_ = find_context<BackendReads>();
    ui::ServerData<Accounts> accounts_;
    // The middle area scrolls every account's tree together.
    FolderTreeScroll tree_scroll_;
    ui::TaskSlot measure_slot_;
};

}  // namespace tessarin::components
