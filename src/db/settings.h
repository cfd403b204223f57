#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "db/sqlite.h"
#include "models/account.h"
#include "models/server_settings.h"

namespace tessarin::db {

// The columns that reads of account rows select; no secret among them.
inline constexpr std::string_view ACCOUNT_COLUMNS =
    "id, name, email, imap_host, imap_port, imap_tls, smtp_host, smtp_port, smtp_tls, username, "
    "auth_method, oauth_provider, created_at, updated_at";

// Every operation below has a form on a given pool and one on the process's
// settings pool (get_settings_pool, which may throw on its first opening).
// Errors are the database's display text.

// The stored value of `key`, or none when the key has no row.
std::expected<std::optional<std::string>, std::string> get_app_setting(Pool& pool,
                                                                       std::string_view key);
std::expected<std::optional<std::string>, std::string> get_app_setting(std::string_view key);

// Creates the row or replaces its value.
std::expected<void, std::string> set_app_setting(Pool& pool, std::string_view key,
                                                 std::string_view value);
std::expected<void, std::string> set_app_setting(std::string_view key, std::string_view value);

// Reads an accounts row that holds at least ACCOUNT_COLUMNS, by column name.
// A missing column or a value of the wrong type is an error, not a guess.
std::expected<models::Account, std::string> row_to_account(const Row& row);

// A new accounts row as the sign-in completion writes it; created_at and
// updated_at take their defaults.
struct NewAccountRow {
    std::string id;
    std::string name;
    std::string email;
    models::ServerSettings server;
    std::string username;
    std::vector<std::uint8_t> password_enc;
    std::string auth_method;
    std::optional<std::string> oauth_provider;
    std::optional<std::vector<std::uint8_t>> oauth_refresh_token_enc;
};

std::expected<void, std::string> insert_account(Pool& pool, const NewAccountRow& row);
std::expected<void, std::string> insert_account(const NewAccountRow& row);

// The account with this id, or none when there is no such row.
std::expected<std::optional<models::Account>, std::string> load_account(Pool& pool,
                                                                        std::string_view id);
std::expected<std::optional<models::Account>, std::string> load_account(std::string_view id);

}  // namespace tessarin::db
