#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "components/common/retry.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "models/server_call_error.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

using AccountList = std::expected<std::vector<models::Account>, models::ServerCallError>;

// The account list's one owner, which Layout provides to everything below
// it: the one place the list is read from the back end, and its refresh
// (accounts_refresh), raised by whatever added, changed or removed an
// account. Every part that shows accounts reads on its own schedule with
// its own tries (the sidebar and the settings page again on each refresh,
// the start page and the compose page once per visit, the account form for
// the account it edits), so each read here is one call of the back end.
// The reads are numbered as they start and the newest list that arrived is
// kept, so that a part whose own read failed or is still out can take the
// list that a read started after it brought.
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

    // The list of the newest read that gave one, and that read's number.
    struct Newest {
        std::uint64_t read = 0;
        std::vector<models::Account> accounts;
    };
    // Subscribes a render or watcher.
    const std::optional<Newest>& newest() const { return shared_->newest.get(); }
    const std::optional<Newest>& peek_newest() const { return shared_->newest.peek(); }
    // The number of a read about to start, for read(number); later reads
    // have higher numbers.
    std::uint64_t number_read() const { return ++shared_->reads; }
    // read() under a number taken before.
    ui::Task<AccountList> read(std::uint64_t number) const;

private:
    ui::Task<AccountList> read(std::uint64_t number, bool announce) const;

    struct Shared {
        std::uint64_t reads = 0;
        ui::Signal<std::optional<Newest>> newest;
    };
    AccountsRefresh refresh_;
    std::optional<BackendReads> reads_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tessarin::components
