/*
 * Opens the settings database in fresh, old, already opened and unusable directories, and checks
 * what each opening leaves on disk or reports. The tests call init_settings_pool, drop the pool it
 * returns, and then read settings.db through query_file, a separate read-only SQLite connection,
 * so the checks do not lean on the pool. kColumnsSql and kAccountColumns belong together: the
 * query must return the same five values, in the same order, as each row of the table.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "db/settings_pool.h"
#include "log/panic.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::db {
namespace {

using testutil::query_file;
using testutil::Rows;
using testutil::TempDir;

// name, declared type, NOT NULL, default, primary key
const Rows kAccountColumns = {
    {"id", "TEXT", "0", "NULL", "1"},
    {"name", "TEXT", "1", "NULL", "0"},
    {"email", "TEXT", "1", "NULL", "0"},
    {"imap_host", "TEXT", "1", "NULL", "0"},
    {"imap_port", "INTEGER", "1", "993", "0"},
    {"imap_tls", "INTEGER", "1", "1", "0"},
    {"smtp_host", "TEXT", "1", "NULL", "0"},
    {"smtp_port", "INTEGER", "1", "587", "0"},
    {"smtp_tls", "INTEGER", "1", "1", "0"},
    {"username", "TEXT", "1", "NULL", "0"},
    {"password_enc", "BLOB", "1", "NULL", "0"},
    {"created_at", "TEXT", "1", "datetime('now')", "0"},
    {"updated_at", "TEXT", "1", "datetime('now')", "0"},
    {"auth_method", "TEXT", "1", "'password'", "0"},
    {"oauth_provider", "TEXT", "0", "NULL", "0"},
    {"oauth_refresh_token_enc", "BLOB", "0", "NULL", "0"},
    {"oauth_token_expiry", "TEXT", "0", "NULL", "0"},
};

// SQLite gives a default as its SQL source text, so the text default password reads as 'password'
// with its quotes, and a column without a default gives NULL, which ifnull turns into the word.
// Ordering by cid makes the comparison cover the order of the columns too.
const char* kColumnsSql =
    "SELECT name, type, \"notnull\", ifnull(dflt_value, 'NULL'), pk "
    "FROM pragma_table_info('accounts') ORDER BY cid";

// Everything a reopening could change: the schema text and every row.
Rows snapshot(const std::string& db) {
    // The sql column holds the CREATE text, which SQLite rewrites when a table is altered, so a
    // repeated migration step would show here. Each query is ordered so that two snapshots compare
    // row by row.
    Rows all = query_file(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (auto& row : query_file(db, "SELECT * FROM accounts ORDER BY id")) all.push_back(row);
    for (auto& row : query_file(db, "SELECT * FROM app_settings ORDER BY key")) all.push_back(row);
    return all;
}

TEST(SettingsSchema, FreshDirectoryGetsBothTables) {
    TempDir tmp;
    // Neither level exists yet, so the opening has to create both. The pool is destroyed at the
    // end of the next statement, before the file is read.
    const std::string dir = tmp.str("nested/data");
    init_settings_pool(dir);

    const std::string db = dir + "/settings.db";
    EXPECT_EQ(query_file(db, kColumnsSql), kAccountColumns);
    EXPECT_EQ(
        query_file(db,
                   "SELECT name, type, \"notnull\", pk FROM pragma_table_info('app_settings') "
                   "ORDER BY cid"),
        (Rows{{"key", "TEXT", "0", "1"}, {"value", "TEXT", "1", "0"}}));
}

TEST(SettingsSchema, OldThirteenColumnDatabaseIsMigrated) {
    TempDir tmp;
    const std::string db = tmp.str("settings.db");
    // This layout lacks auth_method and the three oauth columns, 13 of today's 17, and has no
    // app_settings table. The row matters: auth_method is NOT NULL, so the migration has to give
    // existing rows a value.
    testutil::exec_file(db, R"(
        CREATE TABLE accounts (
            id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL,
            imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL DEFAULT 993,
            imap_tls INTEGER NOT NULL DEFAULT 1, smtp_host TEXT NOT NULL,
            smtp_port INTEGER NOT NULL DEFAULT 587, smtp_tls INTEGER NOT NULL DEFAULT 1,
            username TEXT NOT NULL, password_enc BLOB NOT NULL,
            created_at TEXT NOT NULL DEFAULT (datetime('now')),
            updated_at TEXT NOT NULL DEFAULT (datetime('now')));
        INSERT INTO accounts (id, name, email, imap_host, smtp_host, username, password_enc)
            VALUES ('a1', 'Old', 'old@example.com', 'imap.example.com', 'smtp.example.com',
                    'old', x'00');)");

    init_settings_pool(tmp.str());

    // The count shows that four columns were added; the query after it shows what the old row
    // holds in them, and that its name survived.
    EXPECT_EQ(query_file(db, kColumnsSql).size(), kAccountColumns.size());
    EXPECT_EQ(query_file(db,
                         "SELECT auth_method, ifnull(oauth_provider, 'NULL'), "
                         "ifnull(oauth_refresh_token_enc, 'NULL'), "
                         "ifnull(oauth_token_expiry, 'NULL'), name FROM accounts"),
              (Rows{{"password", "NULL", "NULL", "NULL", "Old"}}));
    EXPECT_EQ(query_file(db, "SELECT count(*) FROM sqlite_master WHERE name = 'app_settings'"),
              (Rows{{"1"}}));
}

TEST(SettingsSchema, ReopeningChangesNothing) {
    TempDir tmp;
    const std::string db = tmp.str("settings.db");
    init_settings_pool(tmp.str());
    // 'oauth2' differs from the column default 'password', so a reopening that filled in defaults
    // again would change the snapshot.
    testutil::exec_file(db,
                        "INSERT INTO app_settings VALUES ('k', 'v');"
                        "INSERT INTO accounts (id, name, email, imap_host, smtp_host, username, "
                        "password_enc, auth_method) VALUES ('a', 'n', 'e', 'i', 's', 'u', x'01', "
                        "'oauth2');");
    const Rows before = snapshot(db);

    init_settings_pool(tmp.str());

    EXPECT_EQ(snapshot(db), before);
}

TEST(SettingsSchema, FailedOpeningsNameTheirStep) {
    TempDir tmp;
    // Each of the three directories fails one step later than the one before: a file stands where
    // a parent directory is needed, then a directory stands where the database file is needed,
    // then the file opens but is no database. SQLite reads the header only when a statement needs
    // it, so that last one fails in the migration.
    std::ofstream(tmp.str("plain-file")) << "x";
    std::filesystem::create_directories(tmp.str("db-is-dir/settings.db"));
    std::filesystem::create_directories(tmp.str("not-a-db"));
    std::ofstream(tmp.str("not-a-db/settings.db")) << "this is no SQLite database, only text\n";

    const struct {
        std::string dir;
        std::string prefix;
    } cases[] = {
        {tmp.str("plain-file/data"), "Failed to create data directory: "},
        {tmp.str("db-is-dir"), "Failed to connect to settings DB: "},
        {tmp.str("not-a-db"), "Failed to run settings DB migration: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        try {
            init_settings_pool(c.dir);
            ADD_FAILURE() << "opening succeeded";
        } catch (const Panic& p) {
            // Only the start of the message is fixed; what follows it may vary with the system.
            EXPECT_TRUE(std::string(p.what()).starts_with(c.prefix)) << p.what();
        }
    }
}

TEST(SettingsSchema, DirectoryTextIsAFileNameNeverAUri) {
    TempDir tmp;
    testutil::run_in_child([&] {
        // The second directory below is a relative path, so it has to land inside the temporary
        // one. The child process keeps this change of working directory away from the other tests.
        ASSERT_EQ(::chdir(tmp.str().c_str()), 0);
        for (const std::string& dir :
             {tmp.str("a?mode=ro#x%20y"), std::string("file:rel?mode=memory")}) {
            SCOPED_TRACE(dir);
            init_settings_pool(dir);
            const auto file = std::filesystem::path(dir) / "settings.db";
            // Read as a URI, mode=memory would leave no file at all, and a ? or # would cut the
            // path short. A regular file at the literal path rules out both.
            EXPECT_TRUE(std::filesystem::is_regular_file(file));
            // The checking side needs the same guard against URI reading.
            const std::string name = file.is_relative() ? "./" + file.string() : file.string();
            EXPECT_EQ(query_file(name, kColumnsSql).size(), kAccountColumns.size());
        }
    });
}

}  // namespace
}  // namespace tessarin::db
