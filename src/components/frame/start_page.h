#pragma once

#include <expected>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/retry.h"
#include "components/frame/layout.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/component.h"
#include "ui/engine/server_data.h"

namespace tessarin::components {

// The page of routes::Route::Inbox: a hint to pick a folder once an account exists,
// else a welcome with a link to add one. The account list is read once per
// page; it shows nothing until that answer is there. A failed read is shown
// with its error and tried again while it fails.
class StartPage : public ui::Component<> {
public:
    using Accounts = AccountList;

    StartPage();
    ui::Node render() const override;

private:
    AccountListOwner owner_ = find_context<AccountListOwner>().value_or(AccountListOwner{});
    Retried<Accounts> retried_;
    ui::ServerData<Accounts> accounts_;
    ui::Callback<> try_again_;
};

}  // namespace tessarin::components
