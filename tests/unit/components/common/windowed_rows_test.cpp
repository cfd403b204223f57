// Long message lists render only the rows near their container's viewport:
// the window arithmetic, and the folder view and the saved-search results
// with a thousand rows (scrolling, keys past the window, the selection, the
// return to the top) against the fake back end.

#include "components/common/windowed_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/common/shared_values.h"
#include "ui/engine/html.h"
#include "unit/components/frame_fixture.h"
#include "unit/components/page_shell.h"
#include "unit/components/scrolled_row.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kWorkAccountId;
using ui::MemNode;

TEST(VisibleRows, TheViewportWithOverscanWithinTheList) {
    struct Case {
        const char* what;
        std::size_t count;
        double scroll_top;
        double viewport;
        std::size_t overscan;
        RowRange want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"top", 1000, 0, 500, 0, {0, 20}},
        {"top, the overscan stops at the first row", 1000, 0, 500, 20, {0, 40}},
        {"middle", 1000, 10000, 500, 20, {380, 440}},
        {"a partly shown row at each edge counts", 1000, 10010, 500, 0, {400, 421}},
        {"bottom, the overscan stops at the last row", 1000, 24500, 500, 20, {960, 1000}},
        {"scrolled past the end (an old position)", 1000, 90000, 500, 20, {980, 1000}},
        {"shorter than the viewport", 10, 0, 500, 20, {0, 10}},
        {"empty", 0, 0, 500, 20, {0, 0}},
        {"zero viewport: only the overscan around the position", 1000, 2500, 0, 5, {95, 105}},
        {"a negative position is the top", 1000, -300, 500, 0, {0, 20}},
        {"a position that is not a number is the top", 1000, nan, 500, 0, {0, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible_rows(c.count, 25, c.scroll_top, c.viewport, c.overscan), c.want)
            << c.what;
    }
    EXPECT_EQ(visible_rows(1000, 0, 100, 500, 20), (RowRange{0, 1000})) << "no row height";
}

using testing::render_page;
using testing::Shell;
using testing::test_mode;

constexpr long long kFolder = 7;
constexpr long long kFirstId = 10001;
constexpr int kCount = 1000;

// A thousand messages in folder 7, the first one newest, so that the date
// order (newest first) is the id order. The first 200 are "alpha", the next
// one "alphorn".
json thousand_messages() {
    json emails = json::array();
    for (int n = 0; n < kCount; ++n) {
        emails.push_back({{"id", kFirstId + n},
                          {"subject", n < 200    ? "alpha"
                                      : n == 200 ? "alphorn"
                                                 : "Message"},
                          {"from", "Team <team@a.example>"},
                          {"is_read", n % 3 != 0},
                          {"is_flagged", n % 7 == 0}});
    }
    return {{"folder_id", kFolder}, {"emails", emails}};
}

std::string id_at(std::size_t k) { return std::to_string(kFirstId + static_cast<long long>(k)); }

class WindowedList : public testing::FrameTest {
protected:
    void SetUp() override {
        reset();
        backend().put("emails", thousand_messages());
    }
    std::vector<MemNode*> rows() { return host().query_all("[data-email-id]"); }
    std::vector<std::string> row_ids() {
        std::vector<std::string> ids;
        for (auto* r : rows()) ids.push_back(*r->attr("data-email-id"));
        return ids;
    }
    std::vector<std::string> spacers() {
        std::vector<std::string> out;
        for (auto* s : host().query_all(".row-spacer")) out.push_back(*s->attr("style"));
        return out;
    }
    std::vector<std::string> selected() {
        std::vector<std::string> out;
        for (auto* r : rows()) {
            if (r->has_class("bg-blue-100")) out.push_back(*r->attr("data-email-id"));
        }
        return out;
    }
    // Answers the container's viewport measurement.
    void measure(MemNode* container, double viewport) {
        for (const auto& q : host().pending_scroll_queries()) {
            if (q.element == container->id()) {
                host().resolve_scroll(q.query_id, {0, 0, viewport});
            }
        }
    }
    void scroll(MemNode* container, double top, double viewport = 500) {
        ui::Event e;
        e.scroll_top = top;
        e.client_height = viewport;
        e.scroll_height = kCount * kEmailRowHeight;
        host().fire(container, ui::EventType::Scroll, e);
    }
    std::optional<ui::TestHost::ScrollTopSet> last_scroll_top() {
        const auto& all = host().scroll_tops();
        if (all.empty()) return std::nullopt;
        return all.back();
    }
    // The rows shown, as the first and last id, and the spacers' heights.
    void expect_window(std::size_t first, std::size_t end, const std::string& what) {
        auto ids = row_ids();
        ASSERT_EQ(ids.size(), end - first) << what;
        EXPECT_EQ(ids.front(), id_at(first)) << what;
        EXPECT_EQ(ids.back(), id_at(end - 1)) << what;
        EXPECT_EQ(spacers(),
                  (std::vector<std::string>{fmt::format("height: {}px;", first * 25),
                                            fmt::format("height: {}px;", (kCount - end) * 25)}))
            << what;
    }
};

class FolderWindow : public WindowedList {
protected:
    void open() {
        test_mode().set("off");
        mount(fmt::format("/account/{}/folder/{}", kWorkAccountId, kFolder), &render_page);
        wait([&] { return rows().size() == 50; }, "page 1");
        wait(
            [&] {
                auto* b = host().query("[data-part=toolbar] button");
                return b && b->text() == "Sync" && calls("sync_folder") >= 1;
            },
            "the synchronisation");
        drain(100ms);
        measure(container(), 500);
    }
    MemNode* container() { return host().query(".email-scroll-container"); }
    MemNode* root() { return host().query("[tabindex=\"0\"]"); }
    MemNode* search_box() { return host().query("input[type=\"text\"]"); }
    void search(const std::string& text, std::size_t rendered) {
        host().input(search_box(), text);
        wait([&] { return calls("list_all_emails") >= 1 && rows().size() == rendered; },
             fmt::format("{} rows for {:?}", rendered, text));
    }
    void key(const std::string& k) { host().keydown(root(), k); }
};

TEST_F(FolderWindow, OnlyRowsNearTheViewportAreRenderedBetweenSpacersThatFollowTheScroll) {
    open();
    // A page of 50 and a list of 200 keep every row and no spacer.
    EXPECT_TRUE(spacers().empty());
    EXPECT_EQ(container()->children().size(), 50u);
    host().input(search_box(), "alpha");
    wait([&] { return calls("list_all_emails") == 1 && rows().size() == 200; }, "200 rows");
    EXPECT_TRUE(spacers().empty());
    EXPECT_EQ(container()->children().size(), 200u);

    // One more: the viewport of 500 px (20 rows) and 20 rows below it.
    host().input(search_box(), "alph");
    EXPECT_EQ(row_ids().size(), 40u);
    EXPECT_EQ(spacers(), (std::vector<std::string>{"height: 0px;", "height: 4025px;"}));
    // The spacers stand first and last among the container's children.
    auto children = container()->children();
    EXPECT_EQ(children.front()->attr("data-spacer"), "top");
    EXPECT_EQ(children.back()->attr("data-spacer"), "bottom");
    EXPECT_EQ(children.size(), 42u);

    host().input(search_box(), "team@a");
    expect_window(0, 40, "the top");
    scroll(container(), 10000);
    expect_window(380, 440, "the middle");
    scroll(container(), 24500);
    expect_window(960, 1000, "the bottom");
    // Rows keep their markup: the link row of the split-off mode.
    auto* last = rows().back();
    EXPECT_EQ(last->tag(), "a");
    EXPECT_EQ(*last->attr("href"), fmt::format("/account/{}/email/{}", kWorkAccountId, id_at(999)));
    EXPECT_EQ(last->children().size(), 5u);

    // A taller viewport, as the scroll events report it, widens the window.
    scroll(container(), 0, 1000);
    expect_window(0, 60, "a viewport of 1000 px");
}

TEST_F(FolderWindow, KeysPastTheWindowMoveItAndTheSelectionSurvivesScrolling) {
    open();
    search("team@a", 40);
    const std::uint32_t list = container()->id();

    key("End");
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(999)});
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 24500}));
    expect_window(960, 1000, "End");
    EXPECT_EQ(testing::scrolled_row(host()), id_at(999));
    // The page's own scroll event then reports the position it was given.
    scroll(container(), 24500);
    key("ArrowUp");
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(998)});
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 24500})) << "in view already";

    key("Home");
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(0)});
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 0}));
    expect_window(0, 40, "Home");
    key("ArrowDown");
    key("ArrowDown");
    const auto sets = host().scroll_tops().size();
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(2)});

    // Scrolled away, the selected row leaves the document; ArrowDown brings
    // the window back to the next row, at the top edge.
    scroll(container(), 12000);
    EXPECT_TRUE(selected().empty());
    key("ArrowDown");
    EXPECT_EQ(host().scroll_tops().size(), sets + 1);
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 75}));
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(3)});
    // Past the bottom edge the row comes in at the bottom edge.
    scroll(container(), 0);
    for (int k = 0; k < 20; ++k) key("ArrowDown");
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(23)});
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 24 * 25 - 500}));

    // The highlight follows the row in and out of the window.
    scroll(container(), 20000);
    EXPECT_TRUE(selected().empty());
    scroll(container(), 300);
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(23)});
    EXPECT_EQ(host().query_all(".bg-blue-100").size(), 1u);

    // Re-sorting replaces the content: the list starts from its top again.
    scroll(container(), 5000);
    host().click(host().query_all("[data-part=column-header]").at(3));  // Date
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{list, 0}));
    EXPECT_EQ(row_ids().front(), id_at(999));  // oldest first now
    EXPECT_EQ(spacers().front(), "height: 0px;");
}

TEST_F(FolderWindow, EndOnAPageLoadsTheFolderAndShowsItsLastRow) {
    open();
    scroll(container(), 300);
    key("End");
    wait([&] { return selected() == std::vector<std::string>{id_at(999)}; }, "the last row");
    expect_window(960, 1000, "the whole folder, at its end");
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{container()->id(), 24500}));
    EXPECT_EQ(testing::scrolled_row(host()), id_at(999));
    // A manual sync brings a page again and keeps the position; opening
    // another folder starts at its top.
    const auto sets = host().scroll_tops().size();
    host().click(host().query("[data-part=toolbar] button"));
    wait([&] { return calls("sync_folder") == 2 && rows().size() == 50; }, "the manual sync");
    EXPECT_EQ(host().scroll_tops().size(), sets);
    Shell::nav->push(routes::Route::FolderView{kWorkAccountId, "1"});
    wait([&] { return host().scroll_tops().size() > sets; }, "the reset");
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{container()->id(), 0}));
}

class ResultsWindow : public WindowedList {
protected:
    // The whole frame, whose Layout reads the split-pane mode from the back end.
    void open(const std::string& mode) {
        reset({{"split_pane_mode", mode}});
        backend().put("emails", thousand_messages());
        backend().put(
            "filters",
            {{"account_id", kWorkAccountId},
             {"filters",
              {{{"id", 50},
                {"name", "Team"},
                {"match_type", "all"},
                {"conditions",
                 {{{"field", "from"}, {"operator", "contains"}, {"value", "team@a"}}}}}}}});
        mount(fmt::format("/account/{}/filter/50", kWorkAccountId));
        wait([&] { return host().find_text("Searching...") == nullptr && !rows().empty(); },
             "the results");
        // The split mode is a setting of its own, read beside the search.
        if (mode != "off") {
            const char* handle =
                mode == "vertical" ? "main div.resize-handle-v" : "main div.resize-handle-h";
            wait([&] { return host().query(handle) != nullptr; }, "the split pane");
        }
        measure(container(), 500);
    }
    MemNode* container() { return host().query("main [data-part=results]"); }
    MemNode* page() { return host().query("div[tabindex]"); }
    std::string count() { return host().query("[data-part=result-count]")->text(); }
};

TEST_F(ResultsWindow, ALongResultListIsWindowedAndArrowKeysBringTheSelectionBack) {
    open("vertical");
    EXPECT_EQ(count(), "1000 results");
    expect_window(0, 40, "the newest first");
    EXPECT_EQ(rows().front()->tag(), "div");  // split mode: a click selects

    host().click(rows().at(1));
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(1)});
    scroll(container(), 20000);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(row_ids().front(), id_at(780));
    EXPECT_TRUE(host().keydown(page(), "ArrowDown").default_prevented);
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(2)});
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{container()->id(), 50}));
    EXPECT_EQ(testing::scrolled_row(host()), id_at(2));
    // The reading pane shows the selected message.
    EXPECT_EQ(host().find_text("Select an email to read"), nullptr);

    // A refine text shows other rows from their top; a short list is whole.
    scroll(container(), 3000);
    host().input(host().query("input[placeholder='Refine results...']"), "alpha");
    EXPECT_EQ(count(), "200 results");
    EXPECT_EQ(last_scroll_top(), (ui::TestHost::ScrollTopSet{container()->id(), 0}));
    EXPECT_TRUE(spacers().empty());
    EXPECT_EQ(rows().size(), 200u);
    EXPECT_EQ(selected(), std::vector<std::string>{id_at(2)});
}

}  // namespace
}  // namespace tessarin::components
