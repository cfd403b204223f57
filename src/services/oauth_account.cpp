/*
 * Writes new accounts to the database and reads them back, encrypting their secrets on the way in.
 * create_account gathers a row from a fresh id, the plain fields and the encrypted secrets, and
 * inserts it only once the encryption has succeeded; get_account loads a row by its id. Failures
 * come back as texts, except that a failing random source throws Panic.
 */
#include "services/oauth_account.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>

#include "db/settings.h"
#include "log/panic.h"
#include "services/crypto.h"

namespace tessarin::services::settings {

std::string new_account_id() {
    std::array<std::uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        throw Panic("random source failed while making an account id");
    }
    // The version goes into the high half of byte 6 and the variant into the top two bits of byte
    // 8; the other bits stay random. 0xF7 becomes 0x47 in the first, 0xFF becomes 0xBF in the
    // second.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

std::expected<std::string, std::string> create_account(db::Pool& pool,
                                                       const models::NewAccount& account) {
    db::NewAccountRow row;
    row.id = new_account_id();
    // A password supplied with an "oauth2" account is ignored, not stored.
    auto password =
        encrypt_password(account.auth_method == "oauth2" ? std::string() : account.password);
    if (!password) return std::unexpected(password.error());
    if (account.oauth_refresh_token) {
        auto token = encrypt_password(*account.oauth_refresh_token);
        if (!token) return std::unexpected(token.error());
        row.oauth_refresh_token_enc = std::move(*token);
    }
    row.name = account.name;
    row.email = account.email;
    row.server = account.server;
    row.username = account.username;
    row.password_enc = std::move(*password);
    row.auth_method = account.auth_method;
    row.oauth_provider = account.oauth_provider;
    if (auto ok = db::insert_account(pool, row); !ok) return std::unexpected(ok.error());
    return row.id;
}

std::expected<models::Account, std::string> get_account(db::Pool& pool, std::string_view id) {
    auto account = db::load_account(pool, id);
    if (!account) return std::unexpected(account.error());
    // The outer result reports database errors; an empty inner one means that no row has this id.
    if (!*account) {
        return std::unexpected(
            std::string("no rows returned by a query that expected to return at least one row"));
    }
    return std::move(**account);
}

}  // namespace tessarin::services::settings
