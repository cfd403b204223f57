// The listener's outcome reaches the interface thread whichever comes first:
// the report on the server thread or the interface asking for it.

#include "main/listener_outcome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tessarin::app {
namespace {

TEST(ListenerOutcome, ReachesTheInterfaceBeforeOrAfterItAsks) {
    // Asked first: the server thread's report runs it, once.
    std::atomic<int> settled{0};
    on_listener_settled([&settled] { ++settled; });
    EXPECT_EQ(settled.load(), 0);
    std::thread([] {
        report_listener_settled();
        report_listener_settled();  // the listener that settled then stops
    }).join();
    EXPECT_EQ(settled.load(), 1);

    // Reported first: asking runs it at once, with what was reported.
    std::thread([] {
        report_bind_failure({.address_in_use = true, .error = "Address in use"});
    }).join();
    std::optional<BindFailure> seen;
    on_bind_failure([&seen](BindFailure failure) { seen = std::move(failure); });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->address_in_use);
    EXPECT_EQ(seen->error, "Address in use");
}

}  // namespace
}  // namespace tessarin::app
