/*
 * Lends SQLite connections to threads and takes them back when the loan goes out of scope.
 * acquire() queues callers by ticket and hands out an idle connection or opens one; release()
 * returns it to the idle queue or gives up its slot. A reaper thread closes connections that stay
 * idle too long. mutex_ guards the queues, size_ and stopping_, while connections are opened,
 * tested and closed outside it.
 */
#include "db/pool.h"

#include <algorithm>
#include <vector>

namespace tessarin::db {

using Clock = std::chrono::steady_clock;

PooledConnection::~PooledConnection() {
    // A loan that was moved from holds null and returns nothing, so each connection goes back
    // once.
    if (conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::string path, PoolOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    reaper_ = std::thread([this] { reap_idle(); });
}

Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the reaper cannot miss it between its check and its wait. The
        // join comes before the members it uses are destroyed.
        stopping_ = true;
    }
    reaper_wake_.notify_all();
    reaper_.join();
}

std::expected<std::unique_ptr<Pool>, std::string> Pool::open(std::string path,
                                                             PoolOptions options) {
    std::unique_ptr<Pool> pool(new Pool(std::move(path), std::move(options)));
    auto first = pool->connect();
    // Returning here destroys the pool, which also stops and joins the reaper started by the
    // constructor.
    if (!first) return std::unexpected(first.error());
    {
        std::lock_guard lock(pool->mutex_);
        pool->idle_.push_back({std::move(*first), Clock::now()});
        pool->size_ = 1;
    }
    pool->reaper_wake_.notify_one();
    return pool;
}

std::expected<std::unique_ptr<Connection>, std::string> Pool::connect() {
    auto conn = Connection::open(path_, options_.connect);
    if (!conn) return std::unexpected(conn.error());
    return std::make_unique<Connection>(std::move(*conn));
}

bool Pool::usable(Connection& conn) {
    if (Clock::now() - conn.opened_at() >= options_.max_lifetime) return false;
    if (!options_.test_before_acquire) return true;
    auto ping = conn.prepare("SELECT 1");
    // A failed prepare or step marks the connection as broken; acquire() then replaces it instead
    // of reporting an error.
    return ping && ping->step().has_value();
}

std::expected<PooledConnection, std::string> Pool::acquire() {
    const auto deadline = Clock::now() + options_.acquire_timeout;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    waiters_.push_back(ticket);
    const auto my_turn = [&] {
        // Both parts are needed: with tickets 4 and 5 waiting, 5 stays blocked even if a
        // connection is free, until 4 has left the queue.
        return waiters_.front() == ticket && (!idle_.empty() || size_ < options_.max_connections);
    };
    while (!my_turn()) {
        // The condition is tested once more after a timeout, so a connection freed at the last
        // moment is still taken.
        if (available_.wait_until(lock, deadline) == std::cv_status::timeout && !my_turn()) {
            // A ticket left behind would block everyone after it; the wake-up lets the new front
            // look again.
            std::erase(waiters_, ticket);
            available_.notify_all();
            return std::unexpected(
                std::string("pool timed out while waiting for an open connection"));
        }
    }
    waiters_.pop_front();
    std::unique_ptr<Connection> conn;
    if (!idle_.empty()) {
        // Taking the newest leaves the oldest at the front, where surplus connections can reach
        // their idle timeout.
        conn = std::move(idle_.back().conn);
        idle_.pop_back();
    } else {
        ++size_;  // reserves the slot while the new connection opens
    }
    available_.notify_all();  // the next in line may find a connection too
    lock.unlock();

    // A stale or broken connection gives up its slot to a fresh one.
    if (conn && !usable(*conn)) conn.reset();
    // size_ already counts this slot, whether newly reserved or left by a discarded connection, so
    // only a failed open changes it.
    if (!conn) {
        auto fresh = connect();
        if (!fresh) {
            lock.lock();
            --size_;
            available_.notify_all();
            return std::unexpected(fresh.error());
        }
        conn = std::move(*fresh);
    }
    return PooledConnection(this, std::move(conn));
}

void Pool::release(std::unique_ptr<Connection> conn) {
    const bool keep = Clock::now() - conn->opened_at() < options_.max_lifetime;
    {
        std::lock_guard lock(mutex_);
        if (keep && !stopping_) {
            idle_.push_back({std::move(conn), Clock::now()});
            reaper_wake_.notify_one();
        } else {
            --size_;
        }
        available_.notify_all();
    }
    // A connection that is not kept closes here, outside the lock.
}

void Pool::reap_idle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (idle_.empty()) {
            reaper_wake_.wait(lock);
            continue;
        }
        // Entries are added at the back with the time taken under the lock, so the front one
        // expires first and is the only one to check.
        const auto expiry = idle_.front().since + options_.idle_timeout;
        if (Clock::now() < expiry) {
            reaper_wake_.wait_until(lock, expiry);
            continue;
        }
        // Expired connections are moved here so that they close after unlocking, without holding
        // up acquire() and release().
        std::vector<std::unique_ptr<Connection>> closing;
        const auto now = Clock::now();
        while (!idle_.empty() && idle_.front().since + options_.idle_timeout <= now) {
            closing.push_back(std::move(idle_.front().conn));
            idle_.pop_front();
            --size_;
        }
        available_.notify_all();
        lock.unlock();
        closing.clear();
        lock.lock();
    }
}

std::size_t Pool::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

std::size_t Pool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t Pool::waiting_count() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace tessarin::db
