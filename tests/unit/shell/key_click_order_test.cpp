// A click waits for the keys typed before it, and never for ever.

#include "shell/key_click_order.h"

#include <gtest/gtest.h>

namespace tessarin::shell {
namespace {

using namespace std::chrono_literals;
const KeyClickOrder::Clock::time_point t0{};

TEST(KeyClickOrder, APressWaitsUntilThePageHasTheKeysSentBeforeIt) {
    KeyClickOrder order;
    EXPECT_FALSE(order.hold(true, t0));  // no key yet
    for (int i = 0; i < 3; ++i) order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    // What follows the press waits with it, and keys typed after it do not
    // hold it longer.
    EXPECT_TRUE(order.hold(false, t0));
    order.key_sent();
    EXPECT_FALSE(order.release_on_count(2, t0 + 10ms));
    EXPECT_TRUE(order.release_on_count(3, t0 + 20ms));
    EXPECT_FALSE(order.holding());
    // The page is behind by the key typed after the press.
    EXPECT_TRUE(order.hold(true, t0 + 30ms));
    EXPECT_TRUE(order.release_on_count(4, t0 + 40ms));
    // Caught up: the next press goes at once, a release or a move always does.
    EXPECT_FALSE(order.hold(true, t0 + 50ms));
    order.key_sent();
    EXPECT_FALSE(order.hold(false, t0 + 60ms));
}

TEST(KeyClickOrder, AKeyHandedBackCountsOnce) {
    KeyClickOrder order;
    order.key_sent();
    order.key_sent();  // the same key, handed back unhandled
    order.key_handed_back();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_TRUE(order.release_on_count(1, t0));
}

TEST(KeyClickOrder, ANewPageCountsFromZero) {
    KeyClickOrder order;
    for (int i = 0; i < 5; ++i) order.key_sent();
    order.page_started();
    EXPECT_FALSE(order.hold(true, t0));
    order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_TRUE(order.release_on_count(1, t0));
}

TEST(KeyClickOrder, APageWithoutACountReleasesAtOnce) {
    KeyClickOrder order;
    order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_TRUE(order.release_on_count(-1, t0));
}

TEST(KeyClickOrder, ACountThatStopsMovingReleasesAfterThePatienceAndStartsAgain) {
    KeyClickOrder order;
    for (int i = 0; i < 4; ++i) order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_FALSE(order.release_on_count(2, t0 + 500ms));
    // Still moving: the patience counts from the last move.
    EXPECT_FALSE(order.release_if_stalled(t0 + 1200ms));
    EXPECT_TRUE(order.release_if_stalled(t0 + 1500ms));
    // The two keys the page never saw hold no later click.
    EXPECT_FALSE(order.hold(true, t0 + 1600ms));
    order.key_sent();
    ASSERT_TRUE(order.hold(true, t0 + 1700ms));
    EXPECT_TRUE(order.release_on_count(3, t0 + 1710ms));
}

TEST(KeyClickOrder, APageThatSawMoreKeysThanWereSentStartsTheCountFromThere) {
    KeyClickOrder order;
    order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_TRUE(order.release_on_count(3, t0));
    order.key_sent();
    ASSERT_TRUE(order.hold(true, t0));
    EXPECT_FALSE(order.release_on_count(3, t0));
    EXPECT_TRUE(order.release_on_count(4, t0));
}

}  // namespace
}  // namespace tessarin::shell
