// The saved-search results: the refine filter, and the page in the whole
// frame against the fake back end.

#include "components/filters/filter_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "unit/components/editor_page_fixture.h"
#include "unit/components/scrolled_row.h"

namespace tessarin::components {
namespace {

using testing::kWorkAccountId;
using ui::MemNode;

// Checks the refining of search results, first on hand-made rows and then on the whole page. The
// page tests find the list through lookups that read the tree as it stands, and wait for the
// search to be answered before they act on rows. They cover selection by key, the draggable
// divider, the change to another search, and ids that cannot be read as numbers.
TEST(FilterRefine, LowerCasedSubstringOfSubjectAddressOrName) {
    auto row = [](std::int64_t id, std::string subject, std::string address, std::string name) {
        FilterResult r;
        r.email.id = id;
        r.subject = std::move(subject);
        r.address = std::move(address);
        r.name = std::move(name);
        return r;
    };
    // The fields are given in lower case already, so the upper-case queries match only if the
    // refine text is lowered. Only row 1 has a space in its fields, which makes the single-space
    // query tell.
    const std::vector<FilterResult> results = {row(1, "hello world", "a@x", "alice smith"),
                                               row(2, "invoice", "bob@y", ""),
                                               row(3, "stra\u00dfe", "c@z", "\u00e9mile")};
    auto ids = [&](const std::string& refine) {
        std::vector<std::int64_t> out;
        for (const auto* r : refine_results(results, refine)) out.push_back(r->email.id);
        return out;
    };
    EXPECT_EQ(ids(""), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ids("ALICE"), std::vector<std::int64_t>{1});
    EXPECT_EQ(ids(" "), (std::vector<std::int64_t>{1}));  // spaces count, nothing is trimmed
    EXPECT_EQ(ids("BOB@"), std::vector<std::int64_t>{2});
    // Lowering has to reach past ASCII: U+00C9 must become U+00E9 to match the third name.
    EXPECT_EQ(ids("\u00c9MILE"), std::vector<std::int64_t>{3});
    EXPECT_TRUE(ids("zzz").empty());
}

// The results page in the whole frame. The container takes the keys and the mouse moves, and its
// first child is the list pane whose width the divider sets.
class FilterResults : public testing::EditorPageTest {
protected:
    // The id is plain text, so a test can also pass one that is no number.
    std::string path(const std::string& id) {
        return "/account/" + std::string(kWorkAccountId) + "/filter/" + id;
    }
    MemNode* container() { return host().query("div[tabindex]"); }
    std::string count() { return host().query("[data-part=result-count]")->text(); }
    // Either background class marks a row here. All marked rows are returned, so a comparison with
    // one id also proves that no second row is selected.
    std::vector<std::string> selected_rows() {
        std::vector<std::string> out;
        for (auto* r : host().query_all("[data-email-id]")) {
            if (r->has_class("bg-blue-50") || r->has_class("bg-blue-100")) {
                out.push_back(*r->attr("data-email-id"));
            }
        }
        return out;
    }
};

TEST_F(FilterResults, RefinesSelectsWithKeysAndNeverShowsAnotherSearchsRows) {
    reset({{"split_pane_mode", "vertical"}});
    mount(path("2"));
    wait_text("Flagged or with attachments");
    wait([&] { return host().find_text("Searching...") == nullptr; }, "the results");
    // The split mode is a setting of its own, read beside the search.
    wait([&] { return host().query("main div.resize-handle-v") != nullptr; }, "the split pane");
    const auto all = host().query_all("[data-email-id]").size();
    ASSERT_GT(all, 2u);
    EXPECT_EQ(count(), std::to_string(all) + " results");
    EXPECT_NE(host().find_text("Select an email to read"), nullptr);
    EXPECT_EQ(*container()->children().at(0)->attr("style"), "width: 50.0%; flex-shrink: 0;");

    const std::string first = *host().query_all("[data-email-id]").at(0)->attr("data-email-id");
    const std::string second = *host().query_all("[data-email-id]").at(1)->attr("data-email-id");
    // With nothing selected, ArrowDown takes the first row; the prevented default keeps the
    // browser from scrolling as well.
    EXPECT_TRUE(host().keydown(container(), "ArrowDown").default_prevented);
    EXPECT_EQ(testing::scrolled_row(host()), first);
    host().keydown(container(), "ArrowDown");
    // From the second row, one ArrowUp reaches the first and the next has nowhere to go.
    host().keydown(container(), "ArrowUp");
    host().keydown(container(), "ArrowUp");  // the first row stays
    EXPECT_EQ(testing::scrolled_row(host()), first);
    host().keydown(container(), "ArrowDown");
    EXPECT_EQ(testing::scrolled_row(host()), second);

    host().input(host().query("input[placeholder='Refine results...']"), "zzzz-nothing");
    // The count follows the refined rows, not the number the search returned.
    EXPECT_EQ(count(), "0 results");
    EXPECT_NE(host().find_text("No matching emails"), nullptr);
    // This Escape empties the refine text and drops the focus but keeps the selection. The next
    // one finds no text to clear and removes the selection.
    EXPECT_FALSE(host().keydown(container(), "Escape").default_prevented);
    EXPECT_EQ(host().query("input[placeholder='Refine results...']")->value(), "");
    EXPECT_EQ(host().scripts().back().js, "document.activeElement?.blur()");
    // With the focus gone to the body the page answers its keys all the same.
    EXPECT_EQ(selected_rows(), std::vector<std::string>{second});
    host().window_keydown("Escape");
    EXPECT_TRUE(selected_rows().empty());
    // After the selection is cleared, ArrowDown starts from the top again, not from the row after
    // the last selected one.
    host().window_keydown("ArrowDown");
    EXPECT_EQ(selected_rows(), std::vector<std::string>{first});

    // Drag the divider: the rectangle decides, clamped to 0.2..0.8.
    host().mousedown(host().query("main div.resize-handle-v"));
    EXPECT_TRUE(container()->has_class("dragging"));
    // A move only asks for the container's rectangle; the width changes once that is answered.
    // Here 10 of 1000 px is 1%, which is raised to the 20% minimum.
    host().mousemove(container(), 10, 10);
    ASSERT_EQ(host().pending_rects().size(), 1u);
    host().resolve_rect(host().pending_rects()[0].query_id, {0, 0, 1000, 500});
    EXPECT_EQ(*container()->children().at(0)->attr("style"), "width: 20.0%; flex-shrink: 0;");
    // 250 of 1000 px is 25%, inside the limits, so it is taken as it is.
    host().mousemove(container(), 250, 10);
    host().resolve_rect(host().pending_rects()[0].query_id, {0, 0, 1000, 500});
    EXPECT_EQ(*container()->children().at(0)->attr("style"), "width: 25.0%; flex-shrink: 0;");
    host().mouseup(container());
    EXPECT_FALSE(container()->has_class("dragging"));

    // Another saved search: the old name and rows go at once, a late answer
    // of the old one never lands.
    backend().delay("execute_filter", std::chrono::milliseconds(400), 1);
    mount(path("1"));
    // The tree is settled without waiting out the 400 ms, so search 1 is still unanswered and no
    // row of search 2 may be left.
    host().settle();
    EXPECT_EQ(host().query_all("[data-email-id]").size(), 0u);
    EXPECT_NE(host().find_text("Searching..."), nullptr);
}

TEST_F(FilterResults, AnUnreadableIdIsZeroAndIsNeverDeleted) {
    reset();
    mount(path("abc"));
    wait([&] { return calls("execute_filter") == 1; }, "the search");
    // The search still runs for an unreadable id, with 0 in its place, and the edit link carries
    // the same 0.
    EXPECT_EQ(last_body("execute_filter")["filter_id"], 0);
    EXPECT_EQ(*host().query("a.text-gray-500")->attr("href"),
              "/account/" + std::string(kWorkAccountId) + "/filters/0/edit");
    host().click(button_text("Delete"));
    // Gives a wrongly sent request time to arrive, so that the count of zero means something.
    drain();
    EXPECT_EQ(calls("delete_filter"), 0u);

    // A leading plus sign is accepted, so this is search 3 and Delete works.
    mount(path("+3"));
    wait_text("Recent invoices");
    host().click(button_text("Delete"));
    wait([&] { return calls("delete_filter") == 1; }, "delete_filter");
    EXPECT_EQ(last_body("delete_filter")["filter_id"], 3);
    wait_text("Select a folder to view emails");
}

}  // namespace
}  // namespace tessarin::components
