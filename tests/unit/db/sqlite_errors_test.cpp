/*
 * Provokes failures on an SQLite file and checks that each error text starts with the kind of
 * operation, the path of the file and SQLite's result code. Every case begins with a new
 * settings.db holding a table t with a unique column, then gets the open connection and must
 * return an error. The codes are SQLite's extended ones, whose low byte is the primary code: 2067
 * is 19 + 8 * 256, a constraint failure narrowed to uniqueness.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "db/sqlite.h"

namespace tessarin::db {
namespace {

namespace fs = std::filesystem;

// Whatever happens to the file while the program runs, the error says
// which file it was.
TEST(SqliteErrors, NameTheDatabaseFile) {
    // The process id keeps test programs running at the same time apart; remove_all clears what an
    // earlier process with the same id may have left.
    const fs::path dir =
        fs::temp_directory_path() / ("sqlite-errors-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "settings.db").string();
    struct Case {
        const char* what;
        // Changes the file under an open connection and runs a statement.
        std::function<std::expected<void, std::string>(Connection&)> run;
        std::string error_start;
    };
    const auto insert = [](Connection& c) -> std::expected<void, std::string> {
        auto st = c.prepare("INSERT INTO t (k) VALUES ('x')");
        if (!st) return std::unexpected(st.error());
        return st->run();
    };
    const Case cases[] = {
        {"replaced by another file",
         [&](Connection&) -> std::expected<void, std::string> {
             // The rename puts a new file at the path while the connection passed in keeps the old
             // one open, so the case opens a connection of its own to meet the new content.
             std::ofstream(path + ".other") << std::string(4096, 'x');
             fs::rename(path + ".other", path);
             auto fresh = Connection::open(path, {});
             if (!fresh) return std::unexpected(fresh.error());
             auto st = fresh->prepare("SELECT k FROM t");
             if (!st) return std::unexpected(st.error());
             return st->run();
         },
         "Failed to query settings DB \"" + path + "\": sqlite error 26: "},
        {"removed",
         [&](Connection& c) {
             // The open connection still holds the removed file; the error comes when it tries to
             // write.
             fs::remove(path);
             return insert(c);
         },
         "Failed to write settings DB \"" + path + "\": sqlite error 1032: "},
        {"a constraint",
         [&](Connection& c) -> std::expected<void, std::string> {
             if (auto first = insert(c); !first) return first;
             return insert(c);
         },
         "Failed to write settings DB \"" + path + "\": sqlite error 2067: "},
        {"a batch", [&](Connection& c) { return c.execute_batch("CREATE TABLE t (k TEXT);"); },
         "Failed to write settings DB \"" + path + "\": sqlite error 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left its file, and CREATE TABLE below would then fail.
        // Removing a path that does not exist is no error.
        fs::remove(path);
        auto conn = Connection::open(path, {});
        ASSERT_TRUE(conn) << conn.error();
        ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (k TEXT UNIQUE);"));
        auto got = c.run(*conn);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tessarin::db
