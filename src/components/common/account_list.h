#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "components/common/retry.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/task.h"

namespace tessarin::components {

using AccountList = std::expected<std::vector<models::Account>, models::ServerCallError>;

// The account list's one owner, which Layout provides to everything below
// it: the one place the list is read from the back end, and its refresh
// (accounts_refresh), raised by whatever added, changed or removed an
// account. Every part that shows accounts reads on its own schedule and
// shows its own answer with its own tries (the sidebar and the settings
// page again on each refresh, the start page and the compose page once per
// visit, the account form for the account it edits), so each read here is
// one call of the back end, never an answer shared between parts.
class AccountListOwner {
public:
    AccountListOwner() = default;
    AccountListOwner(AccountsRefresh refresh, std::optional<BackendReads> reads)
        : refresh_(std::move(refresh)), reads_(std::move(reads)) {}

    // Subscribes a render, watcher or server-data fetch to the next refresh.
    void follow() const { refresh_.follow(); }
    // Every part that follows the refresh reads the list again.
    void refresh() const { refresh_.raise(); }

    // For a part of the window that shows nothing until it has the answer:
    // counted in BackendReads while it runs, so Layout can say that it waits.
    ui::Task<AccountList> read() const;
    // The same as the server-data read of a part that tries the list again
    // while it fails: its answer replaces those of the tries before it.
    ui::Task<AccountList> read(const Retried<AccountList>& retried) const;
    // A read that the window does not announce: the part shows its own
    // "Loading..." meanwhile.
    ui::Task<AccountList> read_unannounced() const;

private:
    AccountsRefresh refresh_;
    std::optional<BackendReads> reads_;
};

}  // namespace tessarin::components
