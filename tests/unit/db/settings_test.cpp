/*
 * Covers storing and reading app settings, inserting and loading accounts, and turning a result
 * row into an account. Each test gets its own directory and pool and passes the pool explicitly,
 * so nothing process-wide is touched and no child process is needed. Calls return either a value
 * or an error text, and a key or id that is not there counts as a value: an empty optional inside
 * a successful result. query_file and exec_file go around the pool, to check what was really
 * stored or to plant values.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/settings_pool.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::db {
namespace {

using testutil::exec_file;
using testutil::query_file;
using testutil::Rows;
using testutil::TempDir;

// The order of the members matters: pool opens its database inside tmp, so tmp has to be built
// first. Destruction runs the other way, which closes the pool before the directory is removed.
class SettingsTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::unique_ptr<Pool> pool = init_settings_pool(tmp.str());
    std::string db = tmp.str("settings.db");
};

TEST_F(SettingsTest, AppSettingsStoreReplaceAndMiss) {
    ASSERT_TRUE(set_app_setting(*pool, "updates.train", "stable"));
    ASSERT_TRUE(set_app_setting(*pool, "updates.train", "beta"));
    ASSERT_TRUE(set_app_setting(*pool, "empty", ""));
    // Key text with SQL in it is only ever data.
    ASSERT_TRUE(set_app_setting(*pool, "k'); DROP TABLE app_settings; --", "v"));

    // An empty value and a missing key must stay apart: "empty" gives an empty string, "missing"
    // gives nullopt. The last key would match every row if it were pasted into the SQL text.
    const struct {
        std::string key;
        std::optional<std::string> value;
    } cases[] = {
        {"updates.train", "beta"},     {"empty", ""},
        {"missing", std::nullopt},     {"k'); DROP TABLE app_settings; --", "v"},
        {"' OR '1'='1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto got = get_app_setting(*pool, c.key);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.value);
    }
    // Reading "beta" back does not prove that the old row is gone; the count shows that the second
    // write replaced it.
    EXPECT_EQ(query_file(db, "SELECT count(*) FROM app_settings WHERE key = 'updates.train'"),
              (Rows{{"1"}}));
}

TEST_F(SettingsTest, UnreadableValuesAreErrors) {
    // Written by another program: a blob and an invalid UTF-8 text.
    exec_file(db,
              "INSERT INTO app_settings VALUES ('blob', x'0102');"
              "INSERT INTO app_settings VALUES ('bad', CAST(x'ff61' AS TEXT));");
    // A TEXT column keeps a blob as a blob, and the cast does not check the bytes, so both rows
    // are really stored this way. The error has to name the key, so that the bad row can be found.
    for (const char* key : {"blob", "bad"}) {
        SCOPED_TRACE(key);
        auto got = get_app_setting(*pool, key);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(key), std::string::npos) << got.error();
    }
}

TEST_F(SettingsTest, InsertedAccountReadsBack) {
    // smtp_tls is false while its column default is 1, and the two ports and TLS flags differ, so
    // a column left out or swapped shows up on reading. The token starts with a zero byte, which
    // would cut it short if it were handled as a C string.
    NewAccountRow row{
        .id = "0b6f3b9e-4a1e-4c59-9d55-2f1b1f0d6a11",
        .name = "Ann",
        .email = "ann@example.com",
        .server = {.imap_host = "imap.example.com",
                   .imap_port = 993,
                   .imap_tls = true,
                   .smtp_host = "smtp.example.com",
                   .smtp_port = 587,
                   .smtp_tls = false},
        .username = "ann@example.com",
        .password_enc = {},  // an empty blob, still NOT NULL
        .auth_method = "oauth2",
        .oauth_provider = "google",
        .oauth_refresh_token_enc = std::vector<std::uint8_t>{0, 1, 2},
    };
    ASSERT_TRUE(insert_account(*pool, row));
    EXPECT_FALSE(insert_account(*pool, row)) << "a second row with the same id";

    // SQLite binds a blob with a null pointer as NULL, and an empty vector may have one, so the
    // empty password is checked to be a blob of length 0. The single row also shows that the
    // refused second insert left nothing behind.
    EXPECT_EQ(
        query_file(
            db,
            "SELECT typeof(password_enc), length(password_enc), hex(oauth_refresh_token_enc), "
            "typeof(oauth_token_expiry) FROM accounts"),
        (Rows{{"blob", "0", "000102", "null"}}));

    auto loaded = load_account(*pool, row.id);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    // The outer layer is success or error, the inner one found or not found; both were checked
    // above.
    const models::Account& a = **loaded;
    // The two times come from the clock at insertion, so they are copied from the loaded account
    // here and only their form is checked below.
    EXPECT_EQ(a, (models::Account{.id = row.id,
                                  .name = "Ann",
                                  .email = "ann@example.com",
                                  .server = {.imap_host = "imap.example.com",
                                             .imap_port = 993,
                                             .imap_tls = true,
                                             .smtp_host = "smtp.example.com",
                                             .smtp_port = 587,
                                             .smtp_tls = false},
                                  .username = "ann@example.com",
                                  .auth_method = "oauth2",
                                  .oauth_provider = "google",
                                  .created_at = a.created_at,
                                  .updated_at = a.updated_at}));
    const std::regex sqlite_utc(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(a.created_at, sqlite_utc)) << a.created_at;
    EXPECT_TRUE(std::regex_match(a.updated_at, sqlite_utc)) << a.updated_at;

    auto none = load_account(*pool, "no-such-id");
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
}

// Each case overrides some columns of a valid row, as the mail back end
// (or a damaged file) might have left them.
TEST_F(SettingsTest, RowToAccountReadsByNameAndRejectsBadValues) {
    // Every column here is valid, so a case fails only through the column it overrides.
    const std::string base =
        "SELECT 'id1' AS id, 'N' AS name, 'e@x' AS email, 'imap' AS imap_host, 993 AS imap_port, "
        "1 AS imap_tls, 'smtp' AS smtp_host, 587 AS smtp_port, 1 AS smtp_tls, 'u' AS username, "
        "'password' AS auth_method, NULL AS oauth_provider, 'c' AS created_at, 'u2' AS updated_at";
    // For a TLS flag any integer but 0 means true, so 2 and -1 pass, while 1.5 is refused for its
    // type. 2147483648 is one more than a 32-bit int can hold. NULL is fine for oauth_provider but
    // not for name, and an unknown extra column is ignored.
    const struct {
        std::string select;      // columns placed in front of the valid ones win
        std::string error_part;  // empty: the row reads
        bool imap_tls = true;
        std::optional<std::string> provider;
    } cases[] = {
        {"SELECT 2 AS imap_tls, ", "", true},
        {"SELECT -1 AS imap_tls, ", "", true},
        {"SELECT 0 AS imap_tls, ", "", false},
        {"SELECT 'microsoft' AS oauth_provider, ", "", true, "microsoft"},
        {"SELECT 'x' AS extra, ", "", true},
        {"SELECT 'abc' AS imap_port, ", "imap_port"},
        {"SELECT 2147483648 AS smtp_port, ", "smtp_port"},
        {"SELECT 1.5 AS imap_tls, ", "imap_tls"},
        {"SELECT NULL AS name, ", "name"},
        {"SELECT x'00' AS username, ", "username"},
        {"SELECT 7 AS oauth_provider, ", "oauth_provider"},
    };
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    for (const auto& c : cases) {
        // Column lookup takes the first column of a name, so the override
        // has to come before the base columns.
        const std::string sql = c.select + base.substr(std::string("SELECT ").size());
        SCOPED_TRACE(sql);
        auto stmt = (*conn)->prepare(sql);
        ASSERT_TRUE(stmt) << stmt.error();
        // value_or(false) makes a failed step and a missing row both stop the test here, before
        // the row is read.
        ASSERT_TRUE(stmt->step().value_or(false));
        auto account = row_to_account(stmt->row());
        if (c.error_part.empty()) {
            ASSERT_TRUE(account) << account.error();
            EXPECT_EQ(account->server.imap_tls, c.imap_tls);
            EXPECT_EQ(account->oauth_provider, c.provider);
        } else {
            ASSERT_FALSE(account);
            EXPECT_NE(account.error().find(c.error_part), std::string::npos) << account.error();
        }
    }

    // A column that is absent altogether is an error as well, not an empty value.
    auto stmt = (*conn)->prepare("SELECT 'id1' AS id");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    auto partial = row_to_account(stmt->row());
    ASSERT_FALSE(partial);
    EXPECT_NE(partial.error().find("no column named \"name\""), std::string::npos)
        << partial.error();
}

}  // namespace
}  // namespace tessarin::db
