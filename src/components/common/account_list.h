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

// list_accounts for a part of the window that shows nothing until it has the
// answer: counted in `reads` while it runs, so Layout can say that it waits.
ui::Task<AccountList> read_account_list(std::optional<BackendReads> reads);

// The same as the server-data read of a part that tries the list again
// while it fails: its answer replaces those of the tries before it.
ui::Task<AccountList> read_account_list(std::optional<BackendReads> reads,
                                        const Retried<AccountList>& retried);

}  // namespace tessarin::components
