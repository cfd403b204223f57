// A settings database that cannot be used reaches the user as a text that
// names the file and the reason, both where a sign-in starts and on the
// redirect's page, and the file is left exactly as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "db/data_dir.h"
#include "oauth_callback/oauth_callback.h"
#include "oauth_callback/routes.h"
#include "services/oauth_state.h"
#include "text/html_escape.h"
#include "unit/db/temp_dir_child_sqlite.h"
#include "unit/services/signin_fixtures.h"

namespace tessarin::oauth_callback {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real database of several pages, cut short after its first one.
void write_truncated_db(const std::string& path) {
    const std::string whole = path + ".whole";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(whole.c_str(), &db), SQLITE_OK);
    // 2000 rows with 80 hex digits each make about 160000 bytes of values, so the file is sure to
    // span many pages.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 2000) INSERT INTO app_settings SELECT 'k' || i, "
                           "hex(randomblob(40)) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closing comes before the read, so that SQLite has finished with the file when its bytes are
    // copied.
    sqlite3_close(db);
    const std::string bytes = read_bytes(whole);
    // A third of more than 12288 bytes is more than 4096, so the cut keeps the header at the start
    // of the file. SQLite then recognises a database and finds it malformed, instead of taking it
    // for some other kind of file.
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // The stream is a temporary that closes at the end of the statement, so the whole content is
    // written before anyone opens the path.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
}

// What the file is: its bytes, its mode and its kind, without following a link.
std::string fingerprint(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string out = std::to_string(st.st_mode);
    // Contents are read for regular files only, because opening a FIFO for reading would block
    // until a writer appears.
    if (S_ISREG(st.st_mode))
        out += ":" + std::to_string(std::hash<std::string>{}(read_bytes(path)));
    if (S_ISLNK(st.st_mode)) out += ":" + fs::read_symlink(path).string();
    // Listing the direct entries makes a file created inside the directory show up as a change.
    if (S_ISDIR(st.st_mode)) {
        for (const auto& e : fs::directory_iterator(path)) out += ":" + e.path().string();
    }
    return out;
}

TEST(SettingsDbFaults, SignInsNameTheFileAndTheReasonAndLeaveItAlone) {
    TempDir tmp;
    const std::string dir = tmp.str("data");
    const std::string file = dir + "/settings.db";
    // Each row puts something unusable at the same path and names the words that must appear in
    // the message to the user.
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"not a database", [&] { std::ofstream(file) << std::string(5000, 'x'); },
         "file is not a database"},
        {"truncated", [&] { write_truncated_db(file); }, "database disk image is malformed"},
        {"read-only",
         [&] {
             // The file is created before its mode is changed, since 0400 gives the owner no right
             // to write.
             std::ofstream(file) << "";
             ::chmod(file.c_str(), 0400);
         },
         "is read-only"},
        {"a directory", [&] { fs::create_directories(file + "/inner"); }, "is a directory"},
        {"a symbolic link",
         [&] {
             // The link points to an existing file, so the refusal is due to the link itself and
             // not to a missing target.
             std::ofstream(tmp.str("elsewhere.db")) << "";
             fs::create_symlink(tmp.str("elsewhere.db"), file);
         },
         "is a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a FIFO"},
    };
    testutil::run_in_child([&] {
        db::set_data_dir(dir);
        testing::ScopedEnv id{"GOOGLE_CLIENT_ID", "cid"};
        testing::ScopedEnv secret{"GOOGLE_CLIENT_SECRET", "csecret"};
        // No pool is passed, so the sign-in has to open the settings database below the data
        // directory set above.
        services::set_signin_config(testing::local_config(nullptr, nullptr));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Every case starts from an empty directory. Otherwise what the previous case left
            // would be in the way, and mkfifo, for one, fails on a path that exists.
            fs::remove_all(dir);
            fs::create_directories(dir);
            c.make();
            // Taken after the case is set up and before the first call, so the later comparison
            // covers both the start and the redirect.
            const std::string before = fingerprint(file);
            const std::string quoted_file = "\"" + file + "\"";

            const auto started = answer_start_oauth_flow(
                R"({"provider":"google","email":"a@example.org","display_name":""})");
            EXPECT_EQ(started.status, 500);
            const std::string message = nlohmann::json::parse(started.body).value("message", "");
            EXPECT_NE(message.find(quoted_file), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;

            // The redirect needs a pending flow, or it would stop at the unknown state and never
            // reach the database.
            services::insert_pending_flow("s", services::PendingFlow{"v", "google", "a@b.c", ""});
            const std::string page = oauth_callback({"s", "code", std::nullopt, std::nullopt});
            EXPECT_NE(page.find("<div class=\"msg\">Error: Failed to "), std::string::npos);
            // The page holds the path and its quotes in escaped form, so the expected text is
            // escaped the same way before the search.
            EXPECT_NE(page.find(text::escape_html(quoted_file, text::HtmlContext::anywhere)),
                      std::string::npos);
            EXPECT_NE(page.find(text::escape_html(c.reason, text::HtmlContext::anywhere)),
                      std::string::npos);
            auto recorded = services::completed_flow("s");
            ASSERT_TRUE(recorded);
            // The recorded outcome is plain text, so the reason is looked for unescaped.
            EXPECT_NE(std::get<std::string>(*recorded).find(c.reason), std::string::npos);

            EXPECT_EQ(fingerprint(file), before);
            // SQLite keeps its rollback journal, write-ahead log and shared memory beside the
            // database under these suffixes; finding none shows that no attempt left a trace.
            for (const char* side : {"-journal", "-wal", "-shm"}) {
                EXPECT_FALSE(fs::exists(file + side)) << side;
            }
        }
    });
}

}  // namespace
}  // namespace tessarin::oauth_callback
