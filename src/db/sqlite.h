#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessarin::db {

struct ConnectOptions {
    std::chrono::milliseconds busy_timeout{5000};
    bool foreign_keys = true;
};

// The current result row of a statement. Columns are found by name, and a
// value of another storage class than the one asked for is an error, so a
// row the program did not write itself cannot be misread silently.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::expected<std::string, std::string> text(std::string_view column) const;
    std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view column) const;
    std::expected<std::int32_t, std::string> int32(std::string_view column) const;
    std::expected<std::vector<std::uint8_t>, std::string> blob(std::string_view column) const;

private:
    std::expected<int, std::string> index_of(std::string_view column) const;
    std::expected<std::string, std::string> text_at(int index, std::string_view column) const;

    sqlite3_stmt* stmt_;
};

// A prepared statement taken from its connection's cache. Going out of scope
// resets it and clears its bindings, ready for the next user of the
// connection. It must not outlive its connection.
class Statement {
public:
    // `in_use` is the cache entry's busy flag, or null for a statement this
    // object owns (the cached one was busy, or the cache was full).
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use)
        : db_(db), stmt_(stmt), in_use_(in_use) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    std::expected<void, std::string> bind_text(int index, std::string_view value);
    // None binds NULL.
    std::expected<void, std::string> bind_optional_text(int index,
                                                        const std::optional<std::string>& value);
    std::expected<void, std::string> bind_blob(int index, std::span<const std::uint8_t> value);
    std::expected<void, std::string> bind_optional_blob(
        int index, const std::optional<std::vector<std::uint8_t>>& value);
    std::expected<void, std::string> bind_int(int index, std::int64_t value);

    // True when a row is ready in row(), false when the statement is done.
    std::expected<bool, std::string> step();
    // Steps to the end, for statements that return no rows.
    std::expected<void, std::string> run();
    Row row() const { return Row(stmt_); }

private:
    std::expected<void, std::string> check_bind(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool* in_use_;
};

// One SQLite connection. Opened by plain file name, never as a URI, so
// characters such as "?" or "#" in a directory name stay part of the name.
class Connection {
public:
    static std::expected<Connection, std::string> open(const std::string& path,
                                                       const ConnectOptions& options);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Runs every statement of `sql` in turn; stops at the first error.
    std::expected<void, std::string> execute_batch(const std::string& sql);

    // Prepared once per connection and reused afterwards.
    std::expected<Statement, std::string> prepare(std::string_view sql);

    std::chrono::steady_clock::time_point opened_at() const;

private:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The display text of the connection's latest error.
std::string sqlite_error_text(sqlite3* db);

// That error with the database's file, as every failure of a statement is
// reported: 'Failed to <verb> settings DB "<path>": sqlite error N: ...'. A
// file replaced or removed while the program runs fails in the middle of
// some operation, and only the path tells the user which file it was.
std::string db_failure(sqlite3* db, std::string_view verb);

}  // namespace tessarin::db
