/*
 * The functions declared here only prepare a request; the returned Call sends it when awaited and
 * yields the value or a ServerCallError.
 */
#pragma once

// Back-end calls for mail accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/account.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::accounts_module {

// Kept as text because endpoint appends it unchanged to the function name, as in
// /api/list_accounts15611410262638648859.
inline constexpr std::string_view kNumber = "15611410262638648859";

}  // namespace tessarin::server_fns::accounts_module

namespace tessarin::server_fns {

Call<std::vector<models::Account>> list_accounts();
Call<models::Account> create_account(const models::NewAccount& account);
Call<models::Account> update_account(std::string_view id, const models::NewAccount& account);
// An empty 2xx answer counts as success, since decode_answer reads it as "null".
Call<void> delete_account(std::string_view id);
Call<std::string> test_connection(const models::NewAccount& account,
                                  const std::optional<std::string>& account_id);

}  // namespace tessarin::server_fns
