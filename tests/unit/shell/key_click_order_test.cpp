// Input goes to the page in the order it was made: what could overtake is
// held, everything after it waits, and only a page that answers while its
// count stands still lets held input go early.

#include "shell/key_click_order.h"

#include <gtest/gtest.h>

namespace tessarin::shell {
namespace {

using namespace std::chrono_literals;
using Kind = KeyClickOrder::Kind;
const KeyClickOrder::Clock::time_point t0{};

// Sends `n` keys that the page has seen.
void typed(KeyClickOrder& order, int n, std::int64_t& keys) {
    for (int i = 0; i < n; ++i) EXPECT_TRUE(order.arrive(Kind::key));
    keys += n;
    EXPECT_EQ(order.page_count(keys, 0, t0).events, 0u);
}

TEST(KeyClickOrder, APressAfterUnseenKeysHoldsEverythingAfterItInItsOrder) {
    KeyClickOrder order;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(order.arrive(Kind::key));
    // Keys alone never wait: the view keeps them in order itself.
    ASSERT_FALSE(order.arrive(Kind::press));
    for (Kind kind : {Kind::follower, Kind::follower, Kind::key, Kind::ordered, Kind::ordered}) {
        EXPECT_FALSE(order.arrive(kind));  // behind the press, whatever it is
    }
    EXPECT_EQ(order.page_count(2, 0, t0 + 10ms).events, 0u);
    // The press and the events after it go; the key typed after the press
    // waits until the page has the press.
    EXPECT_EQ(order.page_count(3, 0, t0 + 20ms).events, 3u);
    EXPECT_TRUE(order.holding());
    EXPECT_EQ(order.page_count(3, 0, t0 + 30ms).events, 0u);
    EXPECT_EQ(order.page_count(3, 1, t0 + 40ms).events, 3u);
    EXPECT_FALSE(order.holding());
    EXPECT_TRUE(order.behind());  // the last key is on its way
}

TEST(KeyClickOrder, WhatFollowsAPressWaitsUntilThePageHasItEvenOnAnIdlePage) {
    struct Case {
        const char* what;
        Kind after;
        bool waits;
    };
    for (const Case& c :
         {Case{"a key", Kind::key, true}, Case{"a wheel turn", Kind::ordered, true},
          Case{"a second press", Kind::press, true}, Case{"the release", Kind::follower, false}}) {
        SCOPED_TRACE(c.what);
        KeyClickOrder order;
        std::int64_t keys = 0;
        typed(order, 2, keys);
        ASSERT_TRUE(order.arrive(Kind::press));  // the page has every key
        EXPECT_EQ(order.arrive(c.after), !c.waits);
        if (!c.waits) continue;
        EXPECT_EQ(order.page_count(keys, 0, t0).events, 0u);
        EXPECT_EQ(order.page_count(keys, 1, t0).events, 1u);
        // The page has the press: a key goes at once again.
        EXPECT_TRUE(order.arrive(Kind::follower));
        if (c.after != Kind::press) {
            EXPECT_TRUE(order.arrive(Kind::key));
        }
    }
}

TEST(KeyClickOrder, ABusyPageIsWaitedForHoweverLong) {
    KeyClickOrder order;
    order.arrive(Kind::key);
    ASSERT_FALSE(order.arrive(Kind::press));
    // The page answers again only after three seconds: the time it did not
    // answer is no sign that its count stands still.
    EXPECT_EQ(order.page_count(0, 0, t0 + 3s).events, 0u);
    EXPECT_EQ(order.page_count(0, 0, t0 + 3s + 500ms).events, 0u);
    EXPECT_EQ(order.page_count(1, 0, t0 + 3s + 600ms).events, 1u);
}

TEST(KeyClickOrder, AKeyCountThatStandsStillWhileThePageAnswersIsTakenAfreshOnce) {
    KeyClickOrder order;
    std::int64_t keys = 0;
    typed(order, 2, keys);
    order.arrive(Kind::key);  // the page never counts this one
    ASSERT_FALSE(order.arrive(Kind::press));
    EXPECT_FALSE(order.arrive(Kind::key));
    EXPECT_EQ(order.page_count(2, 0, t0).events, 0u);
    EXPECT_FALSE(order.page_count(2, 0, t0 + 500ms).stood_still);
    auto released = order.page_count(2, 0, t0 + 1000ms);
    EXPECT_TRUE(released.stood_still);
    EXPECT_EQ(released.events, 1u);  // the press; the key waits for the press
    EXPECT_EQ(order.page_count(2, 1, t0 + 1010ms).events, 1u);
    // While the key count keeps standing where it stood, a press after a key
    // waits for two answers, not for the patience.
    ASSERT_FALSE(order.arrive(Kind::press));
    EXPECT_EQ(order.page_count(2, 1, t0 + 1020ms).events, 0u);
    released = order.page_count(2, 1, t0 + 1030ms);
    EXPECT_FALSE(released.stood_still);
    EXPECT_EQ(released.events, 1u);
    // Once it moves it is trusted again: a wait lasts until the page has
    // what was sent.
    ASSERT_FALSE(order.arrive(Kind::key));
    EXPECT_EQ(order.page_count(3, 2, t0 + 1040ms).events, 1u);
    ASSERT_FALSE(order.arrive(Kind::press));
    EXPECT_EQ(order.page_count(3, 2, t0 + 1050ms).events, 0u);
    EXPECT_EQ(order.page_count(3, 2, t0 + 1060ms).events, 0u);
    EXPECT_EQ(order.page_count(4, 2, t0 + 1070ms).events, 1u);
}

TEST(KeyClickOrder, APageWithoutACountLetsEverythingGo) {
    KeyClickOrder order;
    order.arrive(Kind::key);
    ASSERT_FALSE(order.arrive(Kind::press));
    order.arrive(Kind::key);
    order.arrive(Kind::press);
    EXPECT_EQ(order.page_count(-1, -1, t0).events, 3u);
    EXPECT_FALSE(order.holding());
    // A count that begins later begins from here.
    EXPECT_TRUE(order.arrive(Kind::press));
    ASSERT_FALSE(order.arrive(Kind::key));
    EXPECT_EQ(order.page_count(0, 1, t0).events, 1u);
}

TEST(KeyClickOrder, ANewPageCountsFromZeroAndWhatWasHeldGoesToIt) {
    KeyClickOrder order;
    for (int i = 0; i < 5; ++i) order.arrive(Kind::key);
    ASSERT_FALSE(order.arrive(Kind::press));
    order.arrive(Kind::key);
    // The press goes; the key after it waits for the new page to have it.
    EXPECT_EQ(order.page_started(), 1u);
    EXPECT_EQ(order.page_count(0, 1, t0).events, 1u);
    EXPECT_FALSE(order.arrive(Kind::press));
    EXPECT_EQ(order.page_count(1, 1, t0).events, 1u);
}

TEST(KeyClickOrder, APageThatSawMoreThanWasSentCountsFromThere) {
    KeyClickOrder order;
    order.arrive(Kind::key);
    ASSERT_FALSE(order.arrive(Kind::press));
    EXPECT_EQ(order.page_count(3, 0, t0).events, 1u);  // keys that did not pass here
    ASSERT_FALSE(order.arrive(Kind::key));
    EXPECT_EQ(order.page_count(3, 0, t0).events, 0u);
    EXPECT_EQ(order.page_count(3, 1, t0).events, 1u);
}

}  // namespace
}  // namespace tessarin::shell
