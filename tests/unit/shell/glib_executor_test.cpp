/*
 * Checks that GlibExecutor queues closures on a GLib main context and runs them only when that
 * context is iterated. The test thread plays the loop: it posts, or lets other threads post, and
 * then calls run_pending, which iterates until nothing is left, including closures posted
 * meanwhile. The last test destroys the executor before the loop turns.
 */
#include "shell/glib_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tessarin::shell {
namespace {

// A private main context stands in for the UI thread's loop.
class GlibExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { context_ = g_main_context_new(); }
    void TearDown() override {
        // Iterating without blocking dispatches what is still queued and ends once an iteration
        // finds nothing to do.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
    void run_pending() {
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    }

    GMainContext* context_ = nullptr;
};

TEST_F(GlibExecutorTest, RunsClosuresLaterOnTheLoopInPostingOrder) {
    GlibExecutor executor(context_);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        executor.post([&order, i, &executor] {
            order.push_back(i);
            // Posted from inside a closure: runs after everything posted before it.
            if (i == 1) executor.post([&order] { order.push_back(99); });
        });
    }
    EXPECT_TRUE(order.empty()) << "post() must never run the closure itself";
    run_pending();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST_F(GlibExecutorTest, AcceptsClosuresFromOtherThreads) {
    GlibExecutor executor(context_);
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<int> seen;  // touched only on this thread, by the closures
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&executor, &seen, t] {
            for (int i = 0; i < kEach; ++i) executor.post([&seen, t] { seen.push_back(t); });
        });
    }
    // Joining first means that all 1000 posts are queued before the loop runs. Only the total is
    // checked, as the threads may interleave in any order.
    for (auto& th : threads) th.join();
    run_pending();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(GlibExecutorTest, DropsWhatIsPendingWhenDestroyed) {
    bool ran = false;
    // The posted closure holds a second reference, so a count back at 1 proves that the closure
    // itself was destroyed, not merely skipped.
    auto token = std::make_shared<int>(0);
    {
        GlibExecutor executor(context_);
        executor.post([&ran, token] { ran = true; });
    }
    run_pending();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1) << "the dropped closure must be released";
}

}  // namespace
}  // namespace tessarin::shell
