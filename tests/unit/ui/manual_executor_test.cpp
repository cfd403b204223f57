// The manual executor's timers, which the tests' clock is built on.
#include "async/manual_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessarin::ui {
namespace {

using std::chrono::milliseconds;

TEST(ManualExecutor, TimersRunInTheOrderTheyFallDueIncludingOnesStartedOnTheWay) {
    async::ManualExecutor ex;
    std::vector<std::string> order;
    ex.post_after(milliseconds(30), [&] { order.push_back("30"); });
    ex.post_after(milliseconds(10), [&] {
        order.push_back("10");
        // Started while the clock stands at 10, so it falls due at 10 + 5 = 15, inside the same
        // advance to 29. The task posted on the next line still runs before it, because a posted
        // task waits for no time to pass.
        ex.post_after(milliseconds(5), [&] { order.push_back("15"); });
        ex.post([&] { order.push_back("posted at 10"); });
    });
    const auto cancelled = ex.post_after(milliseconds(20), [&] { order.push_back("20"); });
    ex.cancel_timer(cancelled);
    ex.advance(milliseconds(29));
    EXPECT_EQ(order, (std::vector<std::string>{"10", "posted at 10", "15"}));
    EXPECT_EQ(ex.now(), milliseconds(29));
    // The result is the time left, not the due time: 30 - 29 = 1.
    EXPECT_EQ(ex.next_timer(), milliseconds(1));
    ex.advance(milliseconds(1));
    EXPECT_EQ(order.back(), "30");
    EXPECT_EQ(ex.timers(), 0u);
}

}  // namespace
}  // namespace tessarin::ui
