/*
 * Holds the SQL that defines the settings database and brings a file up to it. find_damage only
 * reads, so running it before apply_schema lets a caller refuse a damaged file while it is still
 * untouched. apply_schema creates missing tables in one batch, then tries each column addition by
 * itself and goes on past failures, so it can run on every opening.
 */
#include "db/schema.h"

#include <string>

namespace tessarin::db {

// IF NOT EXISTS leaves an existing table as it is, so a column added here would not reach older
// files; it belongs in MIGRATIONS.
const std::string_view SCHEMA = R"(CREATE TABLE IF NOT EXISTS accounts (
    id            TEXT PRIMARY KEY,
    name          TEXT NOT NULL,
    email         TEXT NOT NULL,
    imap_host     TEXT NOT NULL,
    imap_port     INTEGER NOT NULL DEFAULT 993,
    imap_tls      INTEGER NOT NULL DEFAULT 1,
    smtp_host     TEXT NOT NULL,
    smtp_port     INTEGER NOT NULL DEFAULT 587,
    smtp_tls      INTEGER NOT NULL DEFAULT 1,
    username      TEXT NOT NULL,
    password_enc  BLOB NOT NULL,
    created_at    TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at    TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS app_settings (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)";

// No statement may contain a semicolon of its own, because apply_schema cuts at each one. SQLite
// accepts the NOT NULL column only because its default gives existing rows a value.
const std::string_view MIGRATIONS =
    R"(ALTER TABLE accounts ADD COLUMN auth_method TEXT NOT NULL DEFAULT 'password';
ALTER TABLE accounts ADD COLUMN oauth_provider TEXT;
ALTER TABLE accounts ADD COLUMN oauth_refresh_token_enc BLOB;
ALTER TABLE accounts ADD COLUMN oauth_token_expiry TEXT;
)";

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kSpace);
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> find_damage(Connection& conn) {
    // The argument 1 ends the check at the first problem found; a sound file yields the single row
    // "ok".
    auto check = conn.prepare("PRAGMA quick_check(1)");
    if (!check) return check.error();
    auto stepped = check->step();
    if (!stepped) return stepped.error();
    if (!*stepped) return std::string("the file's check gave no result");
    auto verdict = check->row().text("quick_check");
    if (!verdict) return verdict.error();
    if (*verdict != "ok") return "the file is damaged: " + *verdict;
    return std::nullopt;
}

std::expected<void, std::string> apply_schema(Connection& conn) {
    if (auto ok = conn.execute_batch(std::string(SCHEMA)); !ok) return ok;
    std::string_view rest = MIGRATIONS;
    // A batch would stop at the first duplicate column, so a file with auth_method but no
    // oauth_provider would never gain the latter. After the last semicolon only a newline is left,
    // which trims to nothing and is skipped.
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (piece.empty()) continue;
        // Ignored on purpose: see MIGRATIONS.
        (void)conn.execute_batch(std::string(piece) + ";");
    }
    return {};
}

}  // namespace tessarin::db
