/*
 * Checks the connection pool against real SQLite files, each test in a temporary directory of its
 * own. Connections are taken with acquire and go back when their handle is destroyed, so the inner
 * scopes and moves into a local decide when a connection is returned. The tests cover the limit
 * and the order of waiting, closing by idle time and age, the settings each connection gets, and
 * statements with the same SQL on one connection.
 */
#include "db/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::db {
namespace {

using namespace std::chrono_literals;
using testutil::TempDir;

// Throws the pool's own error if it cannot be opened, so the tests can use the result without
// checking it.
std::unique_ptr<Pool> open_pool(const TempDir& tmp, PoolOptions options) {
    auto pool = Pool::open(tmp.str("pool.db"), options);
    if (!pool) throw std::runtime_error(pool.error());
    return std::move(*pool);
}

// Gives "<error>" when the statement cannot be prepared, has no row or has no text in v, so a
// failure shows up in the comparison.
std::string select_text(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return "<error>";
    return stmt->row().text("v").value_or("<error>");
}

TEST(Pool, FullPoolTimesOutAndHandsBackConnectionsInArrivalOrder) {
    TempDir tmp;
    auto pool = open_pool(tmp, {.max_connections = 2, .acquire_timeout = 100ms});
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a && b);

    auto refused = pool->acquire();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "pool timed out while waiting for an open connection");
    EXPECT_EQ(pool->size(), 2u);

    // Three waiters queue up one after the other; each returned connection
    // goes to the one that has waited longest.
    auto patient = open_pool(tmp, {.max_connections = 1, .acquire_timeout = 5s});
    auto held = patient->acquire();
    ASSERT_TRUE(held);
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            auto c = patient->acquire();
            ASSERT_TRUE(c) << c.error();
            // The lock is declared after c and so is released before it. The connection goes back
            // only once the number is recorded, which keeps the next waiter from getting ahead in
            // the list.
            std::lock_guard lock(m);
            order.push_back(i);
        });
        // The next thread starts only when this one is counted as waiting, so the order of arrival
        // is 0, 1, 2 and not left to the scheduler.
        while (patient->waiting_count() < static_cast<std::size_t>(i + 1))
            std::this_thread::yield();
    }
    { auto release = std::move(*held); }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Pool, IdleAndOldConnectionsAreClosed) {
    TempDir tmp;
    {
        auto pool = open_pool(tmp, {.idle_timeout = 500ms});
        { auto c1 = pool->acquire(), c2 = pool->acquire(); }
        EXPECT_EQ(pool->idle_count(), 2u);
        // Closing happens in the background, so the size is polled for up to 500 times 10 ms, ten
        // times the idle timeout.
        for (int i = 0; i < 500 && pool->size() > 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(pool->size(), 0u);
        EXPECT_TRUE(pool->acquire().has_value()) << "a closed pool slot can be opened again";
    }
    {
        auto pool = open_pool(tmp, {.max_lifetime = 30ms});
        auto c = pool->acquire();
        ASSERT_TRUE(c);
        // 40 ms is past the 30 ms lifetime while the connection is still in use, so it must be
        // closed on its return and not become idle.
        std::this_thread::sleep_for(40ms);
        { auto release = std::move(*c); }
        EXPECT_EQ(pool->size(), 0u) << "a connection past its lifetime is not kept";
    }
}

TEST(Pool, ConnectionsWaitForALockAndEnforceForeignKeys) {
    TempDir tmp;
    auto pool = open_pool(tmp, {.connect = {.busy_timeout = 5000ms}});
    auto writer = pool->acquire();
    auto other = pool->acquire();
    ASSERT_TRUE(writer && other);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the other connection's insert has to
    // wait until the commit.
    ASSERT_TRUE(
        (*writer)->execute_batch("CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));

    std::thread committer([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE((*writer)->execute_batch("COMMIT;"));
    });
    // Without a busy timeout this fails at once with "database is locked".
    auto ok = (*other)->execute_batch("INSERT INTO t VALUES (2);");
    // Joined before the result is checked, because the thread uses the writer connection and must
    // be done with it.
    committer.join();
    EXPECT_TRUE(ok) << ok.error();

    // SQLite keeps this setting per connection, so it is read on a pooled one. The cast is there
    // because select_text reads text.
    EXPECT_EQ(
        select_text(**other, "SELECT CAST(foreign_keys AS TEXT) AS v FROM pragma_foreign_keys"),
        "1");
}

TEST(Pool, SameStatementTwiceOnOneConnectionKeepsBothBindings) {
    TempDir tmp;
    auto pool = open_pool(tmp, {});
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    // The same SQL is prepared again while this statement is bound but not yet run. If the two
    // shared one cached statement, the second binding would replace "one" with "two".
    auto first = (*conn)->prepare("SELECT ? AS v");
    ASSERT_TRUE(first && first->bind_text(1, "one"));
    {
        auto second = (*conn)->prepare("SELECT ? AS v");
        ASSERT_TRUE(second && second->bind_text(1, "two"));
        ASSERT_TRUE(second->step().value_or(false));
        EXPECT_EQ(second->row().text("v").value_or(""), "two");
    }
    // Run only after the second statement has been stepped and destroyed, so neither its binding
    // nor its clean-up may have touched this one.
    ASSERT_TRUE(first->step().value_or(false));
    EXPECT_EQ(first->row().text("v").value_or(""), "one");
}

}  // namespace
}  // namespace tessarin::db
