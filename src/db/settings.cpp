/*
 * Reads and writes the key/value settings and the account rows of the settings database. Each
 * operation borrows a connection from a pool, prepares a statement, binds its parameters and steps
 * it, and the first failure ends it with that step's error text. Reads keep "no such row" apart
 * from failure: the former is a success holding an empty optional. The forms without a pool
 * argument pass the shared settings pool to the others.
 */
#include "db/settings.h"

#include <fmt/format.h>

#include "db/settings_pool.h"

namespace tessarin::db {

namespace {

constexpr std::string_view kSelectSetting = "SELECT value FROM app_settings WHERE key = ?";
// "excluded" is SQLite's name for the row the INSERT tried to add. One statement covers both
// cases, so there is no gap between looking for the key and writing it.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO app_settings (key, value) VALUES (?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
// The 14 columns stand in the order of the bind numbers in insert_account, so a change here needs
// the same change there. oauth_token_expiry is not named and therefore starts as NULL.
constexpr std::string_view kInsertAccount =
    "INSERT INTO accounts (id, name, email, imap_host, imap_port, imap_tls, smtp_host, "
    "smtp_port, smtp_tls, username, password_enc, auth_method, oauth_provider, "
    "oauth_refresh_token_enc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Reads columns one after the other and keeps the first failure, so that
// row_to_account reads like the field list it fills.
class FieldReader {
public:
    explicit FieldReader(const Row& row) : row_(row) {}

    std::string text(std::string_view column) { return take(row_.text(column)); }
    std::optional<std::string> optional_text(std::string_view column) {
        return take(row_.optional_text(column));
    }
    std::int32_t int32(std::string_view column) { return take(row_.int32(column)); }
    // Any nonzero integer counts as true. After a failed read the value is 0, hence false, and
    // error() is what tells the two apart.
    bool flag(std::string_view column) { return int32(column) != 0; }

    const std::optional<std::string>& error() const { return error_; }

private:
    // A failure yields an empty T so that the remaining fields can still be read. Results mean
    // nothing until error() has been checked.
    template <typename T>
    T take(std::expected<T, std::string> value) {
        if (!value) {
            // Later failures are dropped, so the message names the first bad column in reading
            // order.
            if (!error_) error_ = std::move(value.error());
            return T{};
        }
        return std::move(*value);
    }

    // Held by reference: the row must outlive the reader.
    const Row& row_;
    std::optional<std::string> error_;
};

}  // namespace

std::expected<std::optional<std::string>, std::string> get_app_setting(Pool& pool,
                                                                       std::string_view key) {
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    // Declared after conn, so it is destroyed first: the statement is reset before the connection
    // is let go. The other operations here rely on the same order.
    auto stmt = (*conn)->prepare(kSelectSetting);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return std::optional<std::string>{};
    auto value = stmt->row().text("value");
    // The key is added because the column is called "value" for every setting. A blob stored under
    // updates.train gives: setting "updates.train": column "value": expected TEXT, found BLOB.
    if (!value) return std::unexpected(fmt::format("setting \"{}\": {}", key, value.error()));
    return std::optional<std::string>(std::move(*value));
}

std::expected<std::optional<std::string>, std::string> get_app_setting(std::string_view key) {
    return get_app_setting(get_settings_pool(), key);
}

std::expected<void, std::string> set_app_setting(Pool& pool, std::string_view key,
                                                 std::string_view value) {
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    auto stmt = (*conn)->prepare(kUpsertSetting);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto ok = stmt->bind_text(1, key); !ok) return ok;
    if (auto ok = stmt->bind_text(2, value); !ok) return ok;
    return stmt->run();
}

std::expected<void, std::string> set_app_setting(std::string_view key, std::string_view value) {
    return set_app_setting(get_settings_pool(), key, value);
}

std::expected<models::Account, std::string> row_to_account(const Row& row) {
    FieldReader r(row);
    // Braced initializers run from left to right, so columns are read in the order written. If
    // imap_port and username are both bad, the error is about imap_port.
    models::Account account{
        .id = r.text("id"),
        .name = r.text("name"),
        .email = r.text("email"),
        .server = {.imap_host = r.text("imap_host"),
                   .imap_port = r.int32("imap_port"),
                   .imap_tls = r.flag("imap_tls"),
                   .smtp_host = r.text("smtp_host"),
                   .smtp_port = r.int32("smtp_port"),
                   .smtp_tls = r.flag("smtp_tls")},
        .username = r.text("username"),
        .auth_method = r.text("auth_method"),
        .oauth_provider = r.optional_text("oauth_provider"),
        .created_at = r.text("created_at"),
        .updated_at = r.text("updated_at"),
    };
    // Must come before the account is used, since a failed read leaves blank or zero fields in it.
    if (r.error()) return std::unexpected("cannot read account row: " + *r.error());
    return account;
}

std::expected<void, std::string> insert_account(Pool& pool, const NewAccountRow& row) {
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    auto stmt = (*conn)->prepare(kInsertAccount);
    if (!stmt) return std::unexpected(stmt.error());
    // All 14 binds run before any result is looked at. Each failure already carries its own text,
    // taken when it happened, so later binds cannot overwrite it.
    const std::expected<void, std::string> bound[] = {
        stmt->bind_text(1, row.id),
        stmt->bind_text(2, row.name),
        stmt->bind_text(3, row.email),
        stmt->bind_text(4, row.server.imap_host),
        stmt->bind_int(5, row.server.imap_port),
        stmt->bind_int(6, row.server.imap_tls ? 1 : 0),
        stmt->bind_text(7, row.server.smtp_host),
        stmt->bind_int(8, row.server.smtp_port),
        stmt->bind_int(9, row.server.smtp_tls ? 1 : 0),
        stmt->bind_text(10, row.username),
        stmt->bind_blob(11, std::span<const std::uint8_t>(row.password_enc)),
        stmt->bind_text(12, row.auth_method),
        stmt->bind_optional_text(13, row.oauth_provider),
        stmt->bind_optional_blob(14, row.oauth_refresh_token_enc),
    };
    for (const auto& ok : bound) {
        if (!ok) return ok;
    }
    // An id that already exists breaks the primary key and comes back as an error; unlike
    // set_app_setting, this never replaces a row.
    return stmt->run();
}

std::expected<void, std::string> insert_account(const NewAccountRow& row) {
    return insert_account(get_settings_pool(), row);
}

std::expected<std::optional<models::Account>, std::string> load_account(Pool& pool,
                                                                        std::string_view id) {
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    // The text is built on each call but comes out the same, so the connection's statement cache
    // still finds it.
    auto stmt =
        (*conn)->prepare(fmt::format("SELECT {} FROM accounts WHERE id = ?", ACCOUNT_COLUMNS));
    if (!stmt) return std::unexpected(stmt.error());
    if (auto ok = stmt->bind_text(1, id); !ok) return std::unexpected(ok.error());
    // id is the primary key, so one step is enough: there is either one row or none.
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return std::optional<models::Account>{};
    auto account = row_to_account(stmt->row());
    if (!account) return std::unexpected(account.error());
    return std::optional<models::Account>(std::move(*account));
}

std::expected<std::optional<models::Account>, std::string> load_account(std::string_view id) {
    return load_account(get_settings_pool(), id);
}

}  // namespace tessarin::db
