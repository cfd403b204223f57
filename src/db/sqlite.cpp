/*
 * Wraps the SQLite C interface so that failures come back as display text and handles are released
 * by destructors. A Connection opens the file and keeps compiled statements by their SQL text;
 * prepare lends one out as a Statement, which is bound, stepped, and read through a Row. The busy
 * flag in a cache entry links the two: prepare sets it and the Statement's destructor clears it.
 * Error text is read from the connection handle, so it must be fetched before another call on that
 * connection replaces it.
 */
#include "db/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>
#include <unordered_map>

#include "db/utf8.h"

namespace tessarin::db {

namespace {

// Statements built from constant texts are few; the cap only guards against
// a caller that formats SQL at run time filling memory.
constexpr std::size_t kStatementCacheCapacity = 100;

std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

std::string type_mismatch(std::string_view column, std::string_view wanted, int found) {
    return fmt::format("column \"{}\": expected {}, found {}", column, wanted,
                       storage_class_name(found));
}

}  // namespace

std::string sqlite_error_text(sqlite3* db) {
    if (db == nullptr) return "sqlite error: out of memory";
    // The extended code tells apart cases that share a primary one: a primary key conflict shows
    // as 1555 rather than the general constraint code 19.
    return fmt::format("sqlite error {}: {}", sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::string db_failure(sqlite3* db, std::string_view verb) {
    // The handle is null if SQLite could not even allocate it; the message then has an empty path
    // and the out-of-memory text.
    const char* file = db == nullptr ? nullptr : sqlite3_db_filename(db, "main");
    return fmt::format("Failed to {} settings DB \"{}\": {}", verb, file == nullptr ? "" : file,
                       sqlite_error_text(db));
}

namespace {

// The verb follows what the statement would do to the file, so a failed bind on an INSERT is also
// reported as "write".
const char* verb_of(sqlite3_stmt* stmt) { return sqlite3_stmt_readonly(stmt) ? "read" : "write"; }

}  // namespace

// ---- Row -------------------------------------------------------------------

std::expected<int, std::string> Row::index_of(std::string_view column) const {
    const int count = sqlite3_column_count(stmt_);
    // Names are compared byte for byte, including case, and the first match wins if two result
    // columns share a name.
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt_, i);
        if (name != nullptr && column == name) return i;
    }
    return std::unexpected(fmt::format("no column named \"{}\" in the result row", column));
}

std::expected<std::string, std::string> Row::text_at(int index, std::string_view column) const {
    // The text is fetched before its size because sqlite3_column_text may convert the value, which
    // changes the byte count. Taking the size from SQLite also keeps text with embedded NUL
    // characters whole.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    std::string value(data == nullptr ? ""
                                      : std::string_view(data, static_cast<std::size_t>(size)));
    // SQLite does not check that stored text is valid UTF-8, so it is checked here before callers
    // see it.
    if (auto bad = utf8_error(value)) {
        return std::unexpected(fmt::format("column \"{}\": {}", column, *bad));
    }
    return value;
}

std::expected<std::string, std::string> Row::text(std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(index.error());
    // The type is asked for before the value is read, since SQLite's column functions convert
    // silently: text read as an integer would simply become a number.
    const int type = sqlite3_column_type(stmt_, *index);
    if (type != SQLITE_TEXT) return std::unexpected(type_mismatch(column, "TEXT", type));
    return text_at(*index, column);
}

std::expected<std::optional<std::string>, std::string> Row::optional_text(
    std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(index.error());
    const int type = sqlite3_column_type(stmt_, *index);
    if (type == SQLITE_NULL) return std::optional<std::string>{};
    if (type != SQLITE_TEXT) return std::unexpected(type_mismatch(column, "TEXT or NULL", type));
    auto value = text_at(*index, column);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

std::expected<std::int32_t, std::string> Row::int32(std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(index.error());
    const int type = sqlite3_column_type(stmt_, *index);
    if (type != SQLITE_INTEGER) return std::unexpected(type_mismatch(column, "INTEGER", type));
    const sqlite3_int64 value = sqlite3_column_int64(stmt_, *index);
    // SQLite integers have 64 bits. 2147483647 passes, while 2147483648 is refused instead of
    // wrapping to a negative number.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(
            fmt::format("column \"{}\": {} does not fit a 32-bit integer", column, value));
    }
    return static_cast<std::int32_t>(value);
}

std::expected<std::vector<std::uint8_t>, std::string> Row::blob(std::string_view column) const {
    auto index = index_of(column);
    if (!index) return std::unexpected(index.error());
    const int type = sqlite3_column_type(stmt_, *index);
    if (type != SQLITE_BLOB) return std::unexpected(type_mismatch(column, "BLOB", type));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, *index));
    const int size = sqlite3_column_bytes(stmt_, *index);
    // SQLite returns a null pointer for a blob of length zero, so this is an empty value and not a
    // failure.
    if (data == nullptr) return std::vector<std::uint8_t>{};
    return std::vector<std::uint8_t>(data, data + size);
}

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), in_use_(other.in_use_) {
    // A null stmt_ marks the moved-from object, whose destructor then does nothing. Otherwise it
    // would clear the busy flag while the new owner still uses the statement.
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (stmt_ == nullptr) return;
    if (in_use_ == nullptr) {
        sqlite3_finalize(stmt_);
    } else {
        // Reset ends a statement stopped partway, such as a SELECT left after its first row, which
        // would otherwise keep its read lock. It does not clear bindings, hence the next call. The
        // flag is released last, once the statement is ready for reuse.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *in_use_ = false;
    }
}

std::expected<void, std::string> Statement::check_bind(int rc) {
    if (rc != SQLITE_OK) return std::unexpected(db_failure(db_, verb_of(stmt_)));
    return {};
}

std::expected<void, std::string> Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before the statement is stepped.
    return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, std::string> Statement::bind_optional_text(
    int index, const std::optional<std::string>& value) {
    if (!value) return check_bind(sqlite3_bind_null(stmt_, index));
    return bind_text(index, std::string_view(*value));
}

std::expected<void, std::string> Statement::bind_blob(int index,
                                                      std::span<const std::uint8_t> value) {
    // A null pointer would bind NULL, not an empty blob.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

std::expected<void, std::string> Statement::bind_optional_blob(
    int index, const std::optional<std::vector<std::uint8_t>>& value) {
    if (!value) return check_bind(sqlite3_bind_null(stmt_, index));
    return bind_blob(index, std::span<const std::uint8_t>(*value));
}

std::expected<void, std::string> Statement::bind_int(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Everything but a row or the end is a failure, including a database still locked when the
    // busy timeout runs out.
    return std::unexpected(db_failure(db_, verb_of(stmt_)));
}

std::expected<void, std::string> Statement::run() {
    // Rows are discarded if there are any. An INSERT without RETURNING finishes on the first step.
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

// ---- Connection ------------------------------------------------------------

struct Connection::Impl {
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
    };

    sqlite3* db = nullptr;
    // Node-based, so the busy flags that statements point to stay put.
    std::unordered_map<std::string, Cached> cache;
    std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();

    // Cached statements are finalized before the close, because sqlite3_close_v2 keeps a handle
    // alive while statements remain on it. Both calls accept null, so this also works after a
    // failed open.
    ~Impl() {
        for (auto& entry : cache) sqlite3_finalize(entry.second.stmt);
        sqlite3_close_v2(db);
    }
};

// These members are defined here because Impl is incomplete in the header. Impl stays at its heap
// address when a Connection moves, so the flag pointers held by statements remain valid.
Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Connection, std::string> Connection::open(const std::string& path,
                                                        const ConnectOptions& options) {
    // This SQLite is built to read names beginning "file:" as URIs even
    // without SQLITE_OPEN_URI; "./" keeps such a relative name a file name.
    const std::string name = path.starts_with("file:") ? "./" + path : path;
    auto impl = std::make_unique<Impl>();
    // NOMUTEX leaves out SQLite's own locking per connection, so one connection must not be used
    // by two threads at once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // SQLite usually provides a handle even when opening fails. It holds the error text and still
    // has to be closed, which Impl's destructor does after the message is built.
    if (sqlite3_open_v2(name.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
        return std::unexpected(fmt::format("{}: {}", path, sqlite_error_text(impl->db)));
    }
    sqlite3_extended_result_codes(impl->db, 1);
    // With the default of 5000 ms, a statement that meets a lock keeps retrying for about five
    // seconds before it fails as busy.
    sqlite3_busy_timeout(impl->db, static_cast<int>(options.busy_timeout.count()));
    Connection conn(std::move(impl));
    // SQLite keeps this setting per connection and not in the file, so it has to be made on every
    // opening.
    if (options.foreign_keys) {
        if (auto ok = conn.execute_batch("PRAGMA foreign_keys = ON;"); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return conn;
}

std::expected<void, std::string> Connection::execute_batch(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(impl_->db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite allocates this message and the caller must free it. Its text is not needed, as
    // db_failure reads the error from the handle.
    if (message != nullptr) sqlite3_free(message);
    // The batch opens no transaction of its own, so statements that ran before the failing one
    // keep their effect.
    if (rc != SQLITE_OK) return std::unexpected(db_failure(impl_->db, "write"));
    return {};
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql) {
    const std::string key(sql);
    auto found = impl_->cache.find(key);
    // A busy entry is not shared: a second user would reset and rebind the statement under the
    // first.
    if (found != impl_->cache.end() && !found->second.in_use) {
        found->second.in_use = true;
        return Statement(impl_->db, found->second.stmt, &found->second.in_use);
    }
    // Only a text not yet in a cache with room is stored. With 100 entries, or while the same text
    // is in use, the caller gets a statement of its own, finalized when it goes out of scope.
    const bool cache = found == impl_->cache.end() && impl_->cache.size() < kStatementCacheCapacity;
    sqlite3_stmt* stmt = nullptr;
    // No tail pointer is passed, so only the first statement of the text is compiled; several need
    // execute_batch. The persistent flag tells SQLite that a cached statement will live long.
    const int rc = sqlite3_prepare_v3(impl_->db, key.data(), static_cast<int>(key.size()),
                                      cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(db_failure(impl_->db, "query"));
    }
    // SQLite reports success with a null statement when the text holds only spaces or comments.
    if (stmt == nullptr) return std::unexpected(std::string("empty SQL statement"));
    if (!cache) return Statement(impl_->db, stmt, nullptr);
    auto& entry = impl_->cache[key];
    // Stored as busy from the start, since the statement is handed out at once. Failed
    // compilations return earlier and never enter the cache.
    entry = {stmt, true};
    return Statement(impl_->db, stmt, &entry.in_use);
}

std::chrono::steady_clock::time_point Connection::opened_at() const { return impl_->opened_at; }

}  // namespace tessarin::db
