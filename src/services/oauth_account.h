#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "models/account.h"

namespace tessarin::services::settings {

// A fresh random version-4 UUID, hyphenated, lower case.
std::string new_account_id();

// Inserts `account` as a new accounts row with a fresh id. The password is
// stored encrypted (the empty text's encryption for an "oauth2" account),
// the refresh token encrypted or NULL. Yields the id, or the encryption's or
// database's error text.
std::expected<std::string, std::string> create_account(db::Pool& pool,
                                                       const models::NewAccount& account);

// The row of `id` as an Account; a missing row is an error.
std::expected<models::Account, std::string> get_account(db::Pool& pool, std::string_view id);

}  // namespace tessarin::services::settings
