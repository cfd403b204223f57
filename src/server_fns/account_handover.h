#pragma once

// The CBOR form in which a read of list_accounts through the server-data
// hook hands its outcome over: {"Ok": [accounts…]} or {"Err": error}.

#include <cstdint>
#include <vector>

#include "models/account.h"
#include "server_fns/call.h"

namespace tessarin::server_fns {

std::vector<std::uint8_t> encode_account_list(const Result<std::vector<models::Account>>& outcome);

}  // namespace tessarin::server_fns
