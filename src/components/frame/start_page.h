#pragma once

#include <expected>
#include <vector>

#include "components/frame/layout.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/component.h"
#include "ui/engine/server_data.h"

namespace tessarin::components {

// The page of routes::Route::Inbox: a hint to pick a folder once an account exists,
// else a welcome with a link to add one. The account list is read once per
// page; it shows nothing until that answer is there.
class StartPage : public ui::Component<> {
public:
    using Accounts = std::expected<std::vector<models::Account>, models::ServerCallError>;

    StartPage();
    ui::Node render() const override;

private:
    std::optional<BackendReads> reads_ = find_context<BackendReads>();
    ui::ServerData<Accounts> accounts_;
};

}  // namespace tessarin::components
