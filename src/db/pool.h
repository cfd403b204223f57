#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/sqlite.h"

namespace tessarin::db {

struct PoolOptions {
    std::size_t max_connections = 10;
    std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
    // An idle connection is closed after this long, so a quiet process
    // holds no connection.
    std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
    // A connection older than this is closed instead of being handed out
    // again (a fresh one takes its place).
    std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
    bool test_before_acquire = true;
    ConnectOptions connect;
};

class Pool;

// A connection on loan from a pool; going out of scope hands it back.
class PooledConnection {
public:
    PooledConnection(Pool* pool, std::unique_ptr<Connection> conn)
        : pool_(pool), conn_(std::move(conn)) {}
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
};

// A blocking pool of SQLite connections to one file, shared by any number
// of threads. Callers that find no free connection wait, first come first
// served, up to the acquire timeout. Every loaned connection must be handed
// back before the pool is destroyed.
class Pool {
public:
    // Opens the first connection at once, so a file that cannot be opened or
    // created is reported here and not at the first query.
    static std::expected<std::unique_ptr<Pool>, std::string> open(std::string path,
                                                                  PoolOptions options = {});

    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::expected<PooledConnection, std::string> acquire();

    // Open connections, loaned or idle.
    std::size_t size() const;
    std::size_t idle_count() const;
    // Callers blocked in acquire().
    std::size_t waiting_count() const;

private:
    friend class PooledConnection;

    struct Idle {
        std::unique_ptr<Connection> conn;
        std::chrono::steady_clock::time_point since;
    };

    Pool(std::string path, PoolOptions options);
    void release(std::unique_ptr<Connection> conn);
    bool usable(Connection& conn);
    std::expected<std::unique_ptr<Connection>, std::string> connect();
    void reap_idle();

    const std::string path_;
    const PoolOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::condition_variable reaper_wake_;
    // Most recently returned at the back; the reaper closes from the front.
    std::deque<Idle> idle_;
    // Open connections plus those being opened.
    std::size_t size_ = 0;
    std::deque<std::uint64_t> waiters_;
    std::uint64_t next_ticket_ = 0;
    bool stopping_ = false;
    std::thread reaper_;
};

}  // namespace tessarin::db
