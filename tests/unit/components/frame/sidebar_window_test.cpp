// Many accounts in the sidebar: only the sections near its viewport are in
// the page, between spacers that stand for the others at their measured or
// estimated heights, against the fake back end.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/frame/block_window.h"
#include "components/frame/sidebar.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ui::MemNode;

// `expected` holds the first block, the one past the last, and the heights of the spacers above
// and below. Ten blocks of 100 under a viewport of 250 give {0, 3, 0, 700}: block 2 is cut by the
// lower edge and still counts.
struct RangeCase {
    const char* what;
    std::vector<double> measured;  // 0: not measured
    double top;
    double viewport;
    double overscan;
    BlockRange expected;
};

TEST(BlockWindow, TheBlocksNearTheViewportAndTheHeightsOfTheRest) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The overscan widens the viewport at both ends: 400 to 500 becomes 300 to 600, hence blocks 3
    // to 5. A position past the end acts as the lowest possible one: five blocks make 500, less
    // the viewport of 150 is 350, inside block 3.
    const std::vector<RangeCase> cases = {
        {"nothing measured: the fallback",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         250,
         0,
         {0, 3, 0, 700}},
        {"overscan on both sides", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 400, 100, 100, {3, 6, 300, 400}},
        {"unmeasured count as the mean of the measured",
         {50, 150, 0, 0, 0, 0, 0, 0, 0, 0},
         250,
         100,
         0,
         {2, 4, 200, 600}},
        {"a block just touched at its bottom is left out",
         {0, 0, 0, 0},
         100,
         100,
         0,
         {1, 2, 100, 200}},
        {"past the end: the last blocks", {0, 0, 0, 0, 0}, 1e7, 150, 0, {3, 5, 300, 0}},
        {"no viewport at the end: still the last block", {0, 0, 0}, 1e7, 0, 0, {2, 3, 200, 0}},
        {"a position that is not a number is the top", {0, 0, 0}, kNaN, 100, 0, {0, 1, 0, 200}},
        {"no blocks", {}, 0, 100, 100, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        BlockHeights heights(100);
        heights.resize(c.measured.size());
        for (std::size_t k = 0; k < c.measured.size(); ++k) {
            // Zeros are not passed to `set`, so those blocks stay unmeasured and take the
            // estimate.
            if (c.measured[k] > 0) heights.set(k, c.measured[k]);
        }
        EXPECT_EQ(visible_blocks(heights, c.top, c.viewport, c.overscan), c.expected) << c.what;
    }
}

// Block 1 is never measured and counts as the mean of the others: 60 while 40 and 80 are known, 40
// once the resize has dropped the 80. Two blocks of 40 then put offset 50 ten pixels into block 1,
// and an offset far past the end gives the last block.
TEST(BlockWindow, AMeasurementReplacesTheOldOneAndShrinkingForgetsTheBlocksGone) {
    BlockHeights heights(100);
    heights.resize(3);
    EXPECT_TRUE(heights.set(0, 40));
    EXPECT_FALSE(heights.set(0, 40.3)) << "within half a pixel";
    EXPECT_TRUE(heights.set(2, 80));
    EXPECT_FALSE(heights.set(3, 10)) << "no such block";
    EXPECT_EQ(heights.top_of(3), 40 + 60 + 80);
    heights.resize(2);
    EXPECT_EQ(heights.estimate(), 40);
    EXPECT_EQ(heights.top_of(2), 80);
    EXPECT_EQ(block_at(heights, 50).index, 1u);
    EXPECT_EQ(block_at(heights, 50).within, 10);
    EXPECT_EQ(block_at(heights, 1e9).index, 1u);
}

constexpr int kAccounts = 1000;

// Plays the page's part for a sidebar of a thousand accounts: tests fire the scroll events and
// answer the scroll and rectangle queries themselves, as no browser lays anything out here.
class ManyAccounts : public testing::FrameTest {
protected:
    void SetUp() override {
        reset({{"folders", 0}});
        json accounts = json::array();
        for (int n = 1; n <= kAccounts; ++n) {
            accounts.push_back({{"id", fmt::format("00000000-0000-4000-8000-{:012d}", n)},
                                {"name", fmt::format("Account {}", n)}});
        }
        backend().put("accounts", accounts);
        mount("/");
        wait([&] { return !names().empty(); }, "the first sections");
        wait([&] { return !host().find_text("Loading folders…"); }, "their trees");
    }

    MemNode* container() { return host().query("[data-part=account-list]"); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto* name : host().query_all("[data-part=account] [data-part=account-name]"))
            out.push_back(name->text());
        return out;
    }
    // The spacer above the mounted sections comes first, the one below last; the tests rely on
    // that order through `front` and `back`.
    std::vector<std::string> spacers() {
        std::vector<std::string> out;
        for (auto* spacer : host().query_all("aside [data-spacer]"))
            out.push_back(*spacer->attr("style"));
        return out;
    }
    // Each section block by element id: its account number.
    std::map<std::uint32_t, int> blocks() {
        std::map<std::uint32_t, int> out;
        for (auto* child : container()->children()) {
            if (child->attr("data-spacer")) continue;
            int n = 0;
            std::sscanf(child->text().c_str(), "Account %d", &n);
            out[child->id()] = n;
        }
        return out;
    }
    // Answers the page questions: section n is `height(n)` tall, the
    // container stands at `top`.
    void answer(double top, double viewport, const std::function<double(int)>& height) {
        // An answer can mount further sections, which then ask for their own height, so the rounds
        // go on until nothing is pending. The limit turns a sidebar that never settles into a
        // failure instead of a hang.
        for (int round = 0; round < 50; ++round) {
            drain(5ms);
            const auto scrolls = host().pending_scroll_queries();
            const auto rects = host().pending_rects();
            if (scrolls.empty() && rects.empty()) return;
            for (const auto& q : scrolls) host().resolve_scroll(q.query_id, {top, 1e7, viewport});
            const auto known = blocks();
            for (const auto& q : rects) {
                auto found = known.find(q.element);
                if (found == known.end()) {
                    // The section that asked may have been unmounted since; its query is failed
                    // rather than left open.
                    host().fail_rect(q.query_id, "gone");
                } else {
                    host().resolve_rect(q.query_id, {0, 0, 256, height(found->second)});
                }
            }
            host().settle();
        }
        // FAIL leaves only this helper; the calling test runs on.
        FAIL() << "the sidebar kept asking";
    }
    void scroll(double top, double viewport) {
        ui::Event e;
        e.scroll_top = top;
        e.client_height = viewport;
        host().fire(container(), ui::EventType::Scroll, e);
        host().settle();
    }
    // A set, so an account whose folders were read several times counts once. Reads made before a
    // scroll still count.
    std::set<std::string> folder_reads() {
        std::set<std::string> out;
        for (const auto& r : backend().requests("list_folders_local"))
            out.insert(json::parse(r["body"].get<std::string>())["account_id"].get<std::string>());
        return out;
    }
    static std::vector<std::string> accounts(int first, int last) {
        std::vector<std::string> out;
        for (int n = first; n <= last; ++n) out.push_back(fmt::format("Account {}", n));
        return out;
    }
};

TEST_F(ManyAccounts, OnlyTheSectionsNearTheViewportAreMountedAndLoadTheirFolders) {
    // Until the container has said how tall it is: the assumed viewport of
    // 1200 px plus 400 px below, at 200 px a section.
    EXPECT_EQ(names(), accounts(1, 8));
    EXPECT_EQ(spacers(),
              (std::vector<std::string>{"height: 0px;", fmt::format("height: {}px;", 992 * 200)}));
    EXPECT_EQ(folder_reads().size(), 8u);

    // Measured at 100 px, every section is assumed that tall.
    answer(0, 600, [](int) { return 100.0; });
    // 600 px of viewport and 400 px below it make 1000 px, ten sections of 100.
    EXPECT_EQ(names(), accounts(1, 10));
    scroll(50'000, 600);
    answer(50'000, 600, [](int) { return 100.0; });
    // The mounted span runs from 50,000 - 400 to 50,600 + 400 px. At 100 px a section that is
    // indexes 496 to 509, accounts 497 to 510, with 496 sections above and 490 below.
    EXPECT_EQ(names(), accounts(497, 510));
    EXPECT_EQ(spacers(), (std::vector<std::string>{fmt::format("height: {}px;", 496 * 100),
                                                   fmt::format("height: {}px;", 490 * 100)}));
    // The sections left behind were unmounted; only the mounted ones read.
    wait([&] { return folder_reads().size() >= 24; }, "the folder reads");
    // Gives surplus reads time to arrive, so that the exact count below would show them.
    drain();
    const auto reads = folder_reads();
    EXPECT_EQ(reads.size(), 10u + 14u);
    EXPECT_EQ(reads.count("00000000-0000-4000-8000-000000000500"), 1u);

    // The end is reached, with the last account.
    scroll(1e7, 600);
    answer(1e7, 600, [](int) { return 100.0; });
    EXPECT_EQ(names().back(), fmt::format("Account {}", kAccounts));
    EXPECT_EQ(spacers().back(), "height: 0px;");
}

TEST_F(ManyAccounts, SectionsMeasuredOtherThanAssumedKeepTheOneAtTheTopEdgeInPlace) {
    answer(0, 600, [](int) { return 100.0; });
    scroll(50'000, 600);
    const std::size_t sets = host().scroll_tops().size();
    // Taller than assumed: the estimate for every section above moves too.
    answer(50'000, 600, [](int n) { return n >= 497 ? 150.0 : 100.0; });
    // Fourteen sections at 150 px beside ten at 100 lift the mean from 100 to about 129, so
    // account 501 no longer starts at 50,000 and the container has to be scrolled after it. The
    // assertion is fatal because `back` needs an entry.
    ASSERT_GT(host().scroll_tops().size(), sets);
    const auto moved = host().scroll_tops().back();
    EXPECT_EQ(moved.element, container()->id());
    EXPECT_NE(moved.top, 50'000);
    // Account 501 stood at the top edge; it still starts there.
    scroll(moved.top, 600);
    answer(moved.top, 600, [](int n) { return n >= 497 ? 150.0 : 100.0; });
    // The start of account 501 is rebuilt from the page: the upper spacer plus 150 for each
    // section shown before it, which holds as long as those are accounts 497 and later.
    double y = 0;
    std::sscanf(spacers().front().c_str(), "height: %lfpx;", &y);
    const auto shown = names();
    for (const auto& name : shown) {
        if (name == "Account 501") break;
        y += 150;
    }
    EXPECT_NEAR(y, host().scroll_tops().back().top, 0.5);
}

// A section that comes back into view shows the folders last read for its
// account at once, while it reads them again.
TEST_F(ManyAccounts, ASectionBackInViewShowsItsAccountsFoldersAtOnce) {
    const std::string first = "00000000-0000-4000-8000-000000000001";
    // Put in place after the first sections have done their first read, so account 1 must leave
    // the view and return once to pick up the inbox.
    backend().put("folders", {{"account_id", first},
                              {"folders", {{{"name", "INBOX"}, {"folder_type", "Inbox"}}}}});
    auto inbox = [&] { return host().query("aside nav a") != nullptr; };
    answer(0, 600, [](int) { return 100.0; });
    scroll(50'000, 600);
    answer(50'000, 600, [](int) { return 100.0; });
    scroll(0, 600);
    answer(0, 600, [](int) { return 100.0; });
    wait(inbox, "the first account's folders");

    scroll(50'000, 600);
    answer(50'000, 600, [](int) { return 100.0; });
    // Proves the section is gone, so a link found later can't be left over from before.
    ASSERT_FALSE(inbox());
    // With both reads held back, the folders can come only from what was kept of the earlier
    // visit.
    backend().stall("list_folders_local");
    backend().stall("list_folders");
    scroll(0, 600);
    answer(0, 600, [](int) { return 100.0; });
    EXPECT_EQ(names().front(), "Account 1");
    EXPECT_TRUE(inbox()) << "the folders wait for no read";
    backend().release();
}

}  // namespace
}  // namespace tessarin::components
