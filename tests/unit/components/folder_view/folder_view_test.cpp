// The folder view mounted under the router against the fake back end:
// opening, paging, syncing, searching, sorting, resizing, the split pane,
// keys, the context menu, and results that arrive for a folder no longer
// shown.

#include "components/folder_view/folder_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/common/shared_values.h"
#include "ui/engine/html.h"
#include "unit/components/frame_fixture.h"
#include "unit/components/page_answers.h"
#include "unit/components/page_shell.h"
#include "unit/components/scrolled_row.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kWorkAccountId;
using ui::MemNode;

using testing::render_page;
using testing::Shell;
using testing::test_mode;

// Mounts the folder page under the router, drives it with clicks, keys and drags, and checks both
// the rendered tree and the requests that reached the fake back end. Opening a folder also starts
// a synchronisation, which loads the list again, so tests that depend on call counts often wait
// for the rows and then for wait_idle(). Counts are taken before an action and compared
// afterwards. Delays, stalls and failures have to be set before the request they are meant for.
std::string folder_path(long long folder) {
    return fmt::format("/account/{}/folder/{}", kWorkAccountId, folder);
}

// The lookups read the tree at the moment of the call. After a reload or a changed sort, rows and
// ids have to be fetched again, since the list may have other members or another order.
class FolderView : public testing::FrameTest {
protected:
    // The mode is set before the mount, so the first render already has it. With "off" a row is a
    // link to the message's route; with "vertical" or "horizontal" it is a div that a click
    // selects in place.
    void open(long long folder = testing::kWorkInboxId, std::string mode = "off") {
        test_mode().set(std::move(mode));
        mount(folder_path(folder), &render_page);
    }
    // Takes the whole path, so that the folder id in it can be any text.
    void open_path(std::string path) {
        test_mode().set("off");
        mount(std::move(path), &render_page);
    }
    std::vector<MemNode*> rows() { return host().query_all("[data-email-id]"); }
    // The ids come in display order, so comparing them checks the sort as well as the filter.
    std::vector<std::string> row_ids() {
        std::vector<std::string> ids;
        for (auto* r : rows()) ids.push_back(*r->attr("data-email-id"));
        return ids;
    }
    void wait_rows(std::size_t n) {
        wait([&] { return rows().size() == n; }, fmt::format("{} rows", n));
    }
    // Until `syncs` synchronisations have ended.
    void wait_idle(std::size_t syncs = 1) {
        wait(
            [&] {
                // The label alone is not enough, because the button also reads "Sync" when no
                // synchronisation has begun. The call counts show that the expected ones took
                // place: wait_idle(3) needs three sync_folder calls and six of list_folders_local.
                auto* b = host().query("[data-part=toolbar] button");
                return b && b->text() == "Sync" && calls("sync_folder") >= syncs &&
                       calls("list_folders_local") >= 2 * syncs;
            },
            "the synchronisation to end");
        // Lets the effects of the last answers land before a test takes its counts.
        drain(100ms);
    }
    MemNode* search_box() { return host().query("input[type=\"text\"]"); }
    // The focusable element that gets the page's keys and the mouse moves of a drag. Its first
    // child is the list; in split mode the divider and the reading pane follow.
    MemNode* root() { return host().query("[tabindex=\"0\"]"); }
    MemNode* list_pane() { return root()->children().at(0); }
    std::vector<MemNode*> pager_buttons() { return host().query_all("[data-part=pager] button"); }
    // Returns a marker instead of failing when there is no pager, so it can be polled inside a
    // wait.
    std::string position() {
        auto* s = host().query("[data-part=pager] span");
        return s ? s->text() : "<none>";
    }
    // Counts from zero in order of arrival; the body is JSON text inside the request record and
    // has to be parsed on its own.
    json request(const std::string& function, std::size_t k) {
        return json::parse(std::string(backend().requests(function).at(k)["body"]));
    }
    // Needs at least one recorded request, so wait for the call, or for something that implies it,
    // before asking.
    json last_request(const std::string& function) {
        auto all = backend().requests(function);
        return json::parse(std::string(all.back()["body"]));
    }
    // Only bg-blue-100 counts as selected, because an unread row has a blue tint of its own,
    // bg-blue-50/30. A row that is not in the tree counts as not selected.
    bool selected(const std::string& id) {
        auto* r = host().query(fmt::format("[data-email-id=\"{}\"]", id));
        return r && r->has_class("bg-blue-100");
    }
    std::vector<std::string> scripts() {
        std::vector<std::string> out;
        for (const auto& s : host().scripts()) out.push_back(s.js);
        return out;
    }
};

// At 50 to a page, 120 messages make three pages: 1–50, 51–100 and 101–120. The test walks to the
// last one and one step back.
TEST_F(FolderView, PagesThroughAFolderOf120) {
    reset({{"inbox_messages", 120}});
    open();
    wait_rows(50);
    wait_idle();
    EXPECT_EQ(position(), "1–50 of 120");
    auto buttons = pager_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(buttons[0]->has_attr("disabled"));
    EXPECT_FALSE(buttons[1]->has_attr("disabled"));
    // Request 0 is the load made on opening, so it shows the defaults: page 1, sorted by date,
    // newest first.
    EXPECT_EQ(request("list_emails", 0), json({{"account_id", kWorkAccountId},
                                               {"folder_id", 1},
                                               {"page", 1},
                                               {"per_page", 50},
                                               {"sort_column", "date"},
                                               {"sort_asc", false}}));

    // A Previous click on page 1 asks for nothing.
    const auto before = calls("list_emails");
    host().click(buttons[0]);
    drain(100ms);
    EXPECT_EQ(calls("list_emails"), before);

    // The position follows the page at once; the request reaches the back end a moment later.
    host().click(pager_buttons()[1]);
    wait([&] { return position() == "51–100 of 120" && calls("list_emails") > before; }, "page 2");
    EXPECT_EQ(last_request("list_emails")["page"], 2);
    host().click(pager_buttons()[1]);
    // The last page holds what is left, 120 - 100 = 20 rows.
    wait_rows(20);
    EXPECT_EQ(position(), "101–120 of 120");
    EXPECT_TRUE(pager_buttons()[1]->has_attr("disabled"));
    // Next on the last page, clicked before the button is redrawn, starts nothing.
    const auto at_end = calls("list_emails");
    host().click(pager_buttons()[1]);
    drain(100ms);
    EXPECT_EQ(calls("list_emails"), at_end);
    // Previous on page 3 has to ask for page 2, not start again at page 1.
    host().click(pager_buttons()[0]);
    wait_rows(50);
    EXPECT_EQ(last_request("list_emails")["page"], 2);
    EXPECT_EQ(position(), "51–100 of 120");
}

TEST_F(FolderView, RowsShowSenderSubjectDateAndMarks) {
    // A fixed clock keeps the age of the messages independent of the day the test runs.
    reset({{"now", "2026-01-15T10:00:00+00:00"}});
    // The two messages are opposites: one is unread and flagged, with an attachment and two
    // recipients; the other is read and has no recipient, no attachment and an unreadable date.
    backend().put("emails", {{"folder_id", 7},
                             {"emails",
                              {{{"id", 900},
                                {"subject", "Unread starred"},
                                {"from", "Dana Lee <dana@x.example>"},
                                {"to", json::array({"Bob <bob@x.example>", "c@x.example"})},
                                {"date", "2020-02-03T09:05:00+02:00"},
                                {"is_read", false},
                                {"is_flagged", true},
                                {"attachments", {{{"filename", "a.txt"}, {"text", "hi"}}}}},
                               {{"id", 901},
                                {"subject", "Read plain"},
                                {"from", "plain@x.example"},
                                {"to", json::array()},
                                {"date", "not a date at all"},
                                {"is_read", true}}}}});
    open(7);
    wait([&] { return host().find_text("Read plain") != nullptr; }, "the rows");
    auto* unread = host().query("[data-email-id=\"900\"]");
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(unread->tag(), "a");
    EXPECT_EQ(*unread->attr("href"), fmt::format("/account/{}/email/900", kWorkAccountId));
    EXPECT_EQ(
        *unread->attr("class"),
        "flex items-center px-3 py-1 border-b border-gray-100 hover:bg-blue-50 transition-colors "
        "cursor-pointer text-xs bg-blue-50/30 ");
    auto cells = unread->children();
    // The cells are star, sender, recipient, subject and date, in this order.
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0]->text(), "★");
    // An address with a display name shows the name alone; the bare address of message 901 is
    // shown whole.
    EXPECT_EQ(cells[1]->text(), "Dana Lee");
    EXPECT_EQ(*cells[1]->attr("class"), "email-col-from truncate text-gray-700 font-semibold");
    // Of the two recipients only the first is shown.
    EXPECT_EQ(cells[2]->text(), "Bob");
    EXPECT_EQ(cells[3]->text(), "📎 Unread starred");
    EXPECT_EQ(cells[4]->text(), "Feb 03, 2020");
    auto read = host().query("[data-email-id=\"901\"]")->children();
    EXPECT_EQ(read[0]->text(), "");
    EXPECT_EQ(read[1]->text(), "plain@x.example");
    // An unread sender ends in font-semibold. For a read one that part is empty, which leaves the
    // trailing space, and the comparison includes it.
    EXPECT_EQ(*read[1]->attr("class"), "email-col-from truncate text-gray-700 ");
    EXPECT_EQ(read[2]->text(), "");
    EXPECT_EQ(read[3]->text(), "Read plain");
    // A date that cannot be read falls back to its first ten characters: "not a date at all"
    // becomes "not a date".
    EXPECT_EQ(read[4]->text(), "not a date");
}

TEST_F(FolderView, FolderIdsReachTheBackEndAsNumbers) {
    // A sign is accepted on either side of zero. Text, a fraction and a number too large for 64
    // bits all become 0 rather than a part of what was written: "1.5" is not read as 1.
    const std::vector<std::pair<std::string, long long>> cases = {
        {"abc", 0}, {"+42", 42}, {"42", 42}, {"-7", -7}, {"99999999999999999999", 0}, {"1.5", 0}};
    for (const auto& [id, number] : cases) {
        reset();
        open_path(fmt::format("/account/{}/folder/{}", kWorkAccountId, id));
        wait([&] { return calls("list_emails") >= 1; }, "the list load");
        // Each case starts with reset(), so request 0 belongs to this case's own opening load.
        EXPECT_EQ(request("list_emails", 0)["folder_id"], number) << id;
        // Gives the page's remaining requests time to end before the next reset().
        drain(150ms);
    }
}

TEST_F(FolderView, SyncShowsItsProgressAndIgnoresASecondClick) {
    reset();
    open();
    wait_rows(50);
    wait_idle();
    // The stalled call stays unanswered until release(), which holds the page in its syncing state
    // for as long as the checks need.
    backend().stall("sync_folder");
    // The same node is read before, during and after the synchronisation, so the test relies on
    // the button being updated in place rather than replaced.
    auto* sync = host().query("[data-part=toolbar] button");
    host().click(sync);
    wait([&] { return host().find_text("Syncing emails...") != nullptr; }, "the banner");
    EXPECT_TRUE(sync->has_attr("disabled"));
    EXPECT_EQ(sync->text(), "Syncing...");
    EXPECT_TRUE(sync->children().at(0)->has_class("fa-spin"));
    host().click(sync);
    drain(150ms);
    EXPECT_EQ(calls("sync_folder"), 2u);  // the automatic one and this one
    backend().release("sync_folder");
    wait([&] { return host().find_text("Syncing emails...") == nullptr; }, "the end");
    EXPECT_EQ(sync->text(), "Sync");
    EXPECT_FALSE(sync->has_attr("disabled"));
    // A failing synchronisation ends the same way.
    backend().fail("sync_folder", 500, "down");
    host().click(sync);
    // The call count belongs in the condition: an enabled button reading "Sync" is also what stood
    // there before the click, so without the count the wait could end too early.
    wait(
        [&] {
            return !sync->has_attr("disabled") && sync->text() == "Sync" &&
                   calls("sync_folder") == 3;
        },
        "the failed sync to end");
}

TEST_F(FolderView, SearchLoadsTheFolderOnceFiltersAndReturnsToPageOne) {
    reset({{"inbox_messages", 120}});
    open();
    wait_rows(50);
    wait_idle();
    // Page 2 first: the end of the search goes back to page 1.
    const auto first = calls("list_emails");
    host().click(pager_buttons()[1]);
    wait([&] { return position() == "51–100 of 120" && calls("list_emails") > first; }, "page 2");
    host().input(search_box(), "e");
    // The first typed character loads the whole folder, since matches may lie on other pages. More
    // than 50 rows prove that the list is no longer a single page.
    wait([&] { return calls("list_all_emails") == 1 && rows().size() > 50; }, "the whole folder");
    // A search shows its matches in one list, so there is no page position while it lasts.
    EXPECT_EQ(host().query("[data-part=pager] span"), nullptr);
    // Further edits, even a term with nothing after its colon, filter the messages already loaded.
    host().input(search_box(), "ex");
    host().input(search_box(), "from:");
    drain(150ms);
    EXPECT_EQ(calls("list_all_emails"), 1u);

    // The quote is left open, as it is while someone is typing; the term is applied all the same
    // and matches nothing. No wait is needed, as the filter makes no request.
    host().input(search_box(), "subject:\"zzz-none");
    EXPECT_EQ(rows().size(), 0u);
    EXPECT_NE(host().find_text("No emails in this folder"), nullptr);

    const auto before = calls("list_emails");
    // Emptying the box ends the search and goes back to paged loading through list_emails.
    host().input(search_box(), "");
    wait([&] { return calls("list_emails") == before + 1; }, "page 1 again");
    wait_rows(50);
    EXPECT_EQ(last_request("list_emails")["page"], 1);
    EXPECT_EQ(position(), "1–50 of 120");
}

TEST_F(FolderView, SearchTermsFilterTheLoadedFolder) {
    reset();
    // Alice is the sender of one message and the recipient of another, so from: and to: must give
    // different answers. Two subjects contain "budget", but only one has "budget plan" as a
    // phrase.
    backend().put("emails", {{"folder_id", 7},
                             {"emails",
                              {{{"id", 1001},
                                {"subject", "Budget plan"},
                                {"from", "Alice <alice@a.example>"},
                                {"to", json::array({"bob@b.example"})},
                                {"date", "2025-05-01T10:00:00Z"}},
                               {{"id", 1002},
                                {"subject", "Lunch"},
                                {"from", "bob@b.example"},
                                {"to", json::array({"Alice <alice@a.example>"})},
                                {"date", "2025-05-02T10:00:00Z"}},
                               {{"id", 1003},
                                {"subject", "The budget, final"},
                                {"from", "carol@c.example"},
                                {"to", json::array()},
                                {"date", "2025-06-03T10:00:00Z"}}}}});
    open(7);
    wait_rows(3);
    wait_idle();
    struct Case {
        std::string query;
        std::vector<std::string> ids;  // date descending, the initial sort
    };
    // Plain words ignore case, and all of them have to match: "budget alice" drops 1003, which has
    // no Alice. The date term matches the start of the date, so 2025-05 leaves out the June
    // message. A to: without text matches nothing, whereas a query of spaces alone filters
    // nothing.
    const std::vector<Case> cases = {
        {"budget", {"1003", "1001"}},
        {"from:alice", {"1001"}},
        {"to:alice", {"1002"}},
        {"to:", {}},
        {"\"budget plan\"", {"1001"}},
        {"budget alice", {"1001"}},
        {"date:2025-05", {"1002", "1001"}},
        {"   ", {"1003", "1002", "1001"}},
    };
    for (const auto& c : cases) {
        host().input(search_box(), c.query);
        drain(50ms);
        EXPECT_EQ(row_ids(), c.ids) << c.query;
    }
    // All eight queries replace one another in the box without the search ending, so they share
    // one load of the whole folder.
    EXPECT_EQ(calls("list_all_emails"), 1u);
}

TEST_F(FolderView, HeadersSortAndReloadAndColumnsResize) {
    reset({{"inbox_messages", 120}});
    open();
    wait_rows(50);
    wait_idle();
    // The headers are From, To, Subject and Date, so index 2 is Subject and index 3 is Date.
    auto headers = [&] { return host().query_all("[data-part=column-header]"); };
    ASSERT_EQ(headers().size(), 4u);
    EXPECT_EQ(headers()[3]->text(), "Date ▼");
    EXPECT_EQ(*headers()[3]->attr("class"),
              "truncate cursor-pointer hover:text-gray-700 text-gray-700");
    // Subject has no width of its own and takes the space the other columns leave. That is why its
    // style is empty and why there are three resize handles for four headers.
    EXPECT_EQ(*headers()[2]->attr("class"), "flex-1 truncate cursor-pointer hover:text-gray-700 ");
    EXPECT_EQ(*headers()[2]->attr("style"), "");
    EXPECT_EQ(*headers()[0]->attr("style"), "width: var(--col-from); flex-shrink: 0;");

    // The page-2 request must reach the back end before the sort's, so that the
    // sort's is the last one the back end sees.
    const auto before = calls("list_emails");
    host().click(pager_buttons()[1]);
    wait([&] { return position() == "51–100 of 120" && calls("list_emails") > before; }, "page 2");
    // A newly chosen column starts ascending and goes back to page 1, and the arrow moves to its
    // header.
    host().click(headers()[2]);
    wait([&] { return last_request("list_emails")["sort_column"] == "subject"; },
         "the sort reload");
    EXPECT_EQ(last_request("list_emails")["sort_asc"], true);
    EXPECT_EQ(last_request("list_emails")["page"], 1);
    EXPECT_EQ(headers()[2]->text(), "Subject ▲");
    EXPECT_EQ(headers()[3]->text(), "Date");
    wait([&] { return position() == "1–50 of 120"; }, "page 1");
    // A second click on the same column only turns the direction round.
    host().click(headers()[2]);
    wait([&] { return last_request("list_emails")["sort_asc"] == false; }, "the reverse");
    EXPECT_EQ(headers()[2]->text(), "Subject ▼");
    // From starts ascending although Subject was last descending, so the direction is not carried
    // over from one column to the next.
    host().click(headers()[0]);
    wait([&] { return last_request("list_emails")["sort_column"] == "from"; }, "From");
    EXPECT_EQ(last_request("list_emails")["sort_asc"], true);

    // Resizing: each move counts from where the drag started.
    auto handles = host().query_all("div.col-resize-handle");
    ASSERT_EQ(handles.size(), 3u);
    const std::string base = list_pane()->attr("style").value();
    // The leading space is where split mode puts the pane's size; with the split off that part is
    // empty.
    EXPECT_EQ(base, " --col-from: 160px; --col-to: 160px; --col-date: 100px;");
    auto fired = host().mousedown(handles[0], 100, 5);
    EXPECT_TRUE(fired.default_prevented);
    EXPECT_TRUE(root()->has_class("dragging"));
    // The drag began at x = 100 with a width of 160, so x = 700 asks for 160 + 600 = 760, which is
    // cut to the maximum of 500.
    host().mousemove(root(), 700, 5);
    EXPECT_EQ(*list_pane()->attr("style"),
              " --col-from: 500px; --col-to: 160px; --col-date: 100px;");
    // Here 160 - 200 = -40 is raised to the minimum of 50.
    host().mousemove(root(), -100, 5);
    EXPECT_EQ(*list_pane()->attr("style"),
              " --col-from: 50px; --col-to: 160px; --col-date: 100px;");
    // 160 + 23.5 = 183.5. Adding the move to the clamped 50 of the step before would give another
    // width, so this also proves that the start of the drag is kept.
    host().mousemove(root(), 123.5, 5);
    EXPECT_EQ(*list_pane()->attr("style"),
              " --col-from: 183.5px; --col-to: 160px; --col-date: 100px;");
    // The release position does not count: the width is still 183.5 in the last check, although
    // the button came up at x = 0.
    host().mouseup(root(), 0, 0);
    EXPECT_FALSE(root()->has_class("dragging"));
    // The date handle works the other way round: 30 px to the right makes the column narrower,
    // from 100 to 70.
    host().mousedown(handles[2], 100, 5);
    host().mousemove(root(), 130, 5);
    host().mouseup(root());
    EXPECT_EQ(*list_pane()->attr("style"),
              " --col-from: 183.5px; --col-to: 160px; --col-date: 70px;");
}

// The same steps run for both directions; only the size property, the flex direction and the
// divider's class differ.
TEST_F(FolderView, SplitModeSelectsRowsAndDragsTheDivider) {
    for (const std::string mode : {"vertical", "horizontal"}) {
        reset();
        open(testing::kWorkInboxId, mode);
        wait_rows(50);
        const bool side = mode == "vertical";
        EXPECT_EQ(*root()->attr("class"), side ? "flex-1 flex flex-row overflow-hidden"
                                               : "flex-1 flex flex-col overflow-hidden");
        const std::string dim = side ? "width" : "height";
        EXPECT_EQ(
            *list_pane()->attr("style"),
            dim +
                ": 50.0%; flex-shrink: 0; --col-from: 160px; --col-to: 160px; --col-date: 100px;");
        EXPECT_EQ(*list_pane()->attr("class"), "flex flex-col overflow-hidden split-list");
        // Both nodes are kept through the whole drag, so the later checks on them rely on their
        // being updated in place.
        auto* divider = root()->children().at(1);
        auto* pane = root()->children().at(2);
        EXPECT_EQ(*divider->attr("class"), side ? "resize-handle-v" : "resize-handle-h");
        EXPECT_EQ(*pane->attr("style"), dim + ": 50.0%; flex-shrink: 0;");
        EXPECT_NE(host().find_text("Select an email to read"), nullptr);

        auto first = rows().at(0);
        // A row is not a link here: a click has to select it and fill the reading pane without
        // leaving the route.
        EXPECT_EQ(first->tag(), "div");
        const std::string id = *first->attr("data-email-id");
        host().click(first);
        EXPECT_TRUE(selected(id));
        EXPECT_EQ(host().find_text("Select an email to read"), nullptr);

        // Dragging: each move asks for the page's rectangle.
        host().mousedown(divider, 0, 0);
        EXPECT_EQ(*divider->attr("class"),
                  side ? "resize-handle-v active" : "resize-handle-h active");
        // The rectangle starts at (100, 50) and is 1000 by 500, so each point lies at the same
        // fraction on both axes and one table serves both modes. For 0.9, x = 1000 gives (1000 -
        // 100) / 1000 = 90%, cut to 80%; 0.05 is raised to 20%; 0.35 stays.
        for (const auto& [at, expect] : std::vector<std::pair<double, std::string>>{
                 {0.9, "80.0"}, {0.05, "20.0"}, {0.35, "35.0"}}) {
            host().mousemove(root(), 100 + 1000 * at, 50 + 500 * at);
            auto rects = host().pending_rects();
            // Each move's query is answered before the next move, so there is one pending at a
            // time.
            ASSERT_EQ(rects.size(), 1u);
            host().resolve_rect(rects[0].query_id, {100, 50, 1000, 500});
            host().settle();
            EXPECT_EQ(*list_pane()->attr("style"),
                      fmt::format("{}: {}%; flex-shrink: 0; --col-from: 160px; --col-to: 160px; "
                                  "--col-date: 100px;",
                                  dim, expect))
                << mode << " " << at;
        }
        // The reading pane gets the rest: 100 - 35 = 65%.
        EXPECT_EQ(*pane->attr("style"), dim + ": 65.0%; flex-shrink: 0;");
        host().mouseup(root());
        // Once the button is up, a move must not ask for a rectangle, or the divider would go on
        // following the mouse.
        host().mousemove(root(), 900, 400);
        EXPECT_TRUE(host().pending_rects().empty());
        drain(100ms);
    }
}

TEST_F(FolderView, KeysMoveTheSelectionOpenFocusAndClear) {
    reset();
    open();
    wait_rows(50);
    wait_idle();
    const auto ids = row_ids();
    auto key = [&](std::string k, ui::Modifiers m = {}) {
        return host().keydown(root(), std::move(k), m);
    };

    EXPECT_TRUE(key("ArrowUp").default_prevented);  // no selection: the first row
    EXPECT_TRUE(selected(ids[0]));
    key("ArrowUp");
    EXPECT_TRUE(selected(ids[0]));
    // Two steps down from the first row lead to index 2, and the row is scrolled into view.
    key("ArrowDown");
    key("ArrowDown");
    EXPECT_TRUE(selected(ids[2]));
    EXPECT_EQ(testing::scrolled_row(host()), ids[2]);
    // The last message may lie beyond the loaded page, so End first has to fetch the whole folder.
    key("End");
    wait([&] { return calls("list_all_emails") == 1 && rows().size() > 50; }, "the whole folder");
    // The list has grown, so the ids taken at the start no longer tell which row is the last.
    const auto all = row_ids();
    EXPECT_TRUE(selected(all.back()));
    EXPECT_EQ(testing::scrolled_row(host()), all.back());
    key("Home");
    EXPECT_TRUE(selected(all[0]));
    key("ArrowUp");
    key("End");  // the folder is loaded: only the selection moves
    EXPECT_TRUE(selected(all.back()));
    EXPECT_EQ(calls("list_all_emails"), 1u);
    key("ArrowDown");
    EXPECT_TRUE(selected(all.back()));

    // The prevented default keeps the slash from being typed and, for Ctrl+F below, the browser's
    // own find bar from opening.
    EXPECT_TRUE(key("/").default_prevented);
    EXPECT_EQ(host().focused(), search_box());
    EXPECT_TRUE(key("f", {.ctrl = true}).default_prevented);
    // Without Ctrl the letter is not a shortcut: its default goes ahead and no script is run.
    const auto n = scripts().size();
    EXPECT_FALSE(key("F", {.shift = true}).default_prevented);
    EXPECT_EQ(scripts().size(), n);
    // Keys typed into the search box reach the page too.
    EXPECT_TRUE(host().keydown(search_box(), "/").default_prevented);

    // Escape: the search text first, then the selection.
    host().input(search_box(), "zzz-nothing");
    // The default is left alone. The search text is emptied and the focus dropped in one step,
    // while a selection would need an Escape of its own.
    EXPECT_FALSE(key("Escape").default_prevented);
    EXPECT_EQ(search_box()->value(), "");
    EXPECT_EQ(scripts().back(), "document.activeElement?.blur()");
    // The end of the search brings back a single page, although End had loaded the whole folder
    // before.
    wait_rows(50);
    key("ArrowDown");
    ASSERT_EQ(host().query_all(".bg-blue-100").size(), 1u);
    key("Escape");
    EXPECT_TRUE(host().query_all(".bg-blue-100").empty());
    // With the focus gone to the body the page still answers keys, once.
    host().window_keydown("ArrowDown");
    EXPECT_TRUE(selected(row_ids()[0]));
    // Were the key handled both at the page's element and at the window, the selection would move
    // two rows and miss index 1.
    key("ArrowDown");
    EXPECT_TRUE(selected(row_ids()[1]));

    // Enter opens the selected message on its own route.
    key("ArrowDown");
    EXPECT_FALSE(key("Enter").default_prevented);
    // The folder's focusable element disappears once the router shows the message instead.
    wait([&] { return host().query("[tabindex=\"0\"]") == nullptr; }, "the message route");
}

TEST_F(FolderView, ContextMenuFlagsDeletesAndCloses) {
    reset();
    open(testing::kWorkInboxId, "vertical");
    wait_rows(50);
    wait_idle();
    auto* row = rows().at(1);
    const std::string id = *row->attr("data-email-id");
    // The row is selected first, so that the delete at the end has a selection to clear.
    host().click(row);
    auto fired = host().contextmenu(row, 30, 40.5);
    EXPECT_TRUE(fired.default_prevented);
    auto* menu = host().query("[data-part=context-menu]");
    ASSERT_NE(menu, nullptr);
    // The menu opens at the pointer, and a fraction of a pixel is kept.
    EXPECT_EQ(*menu->attr("style"), "left: 30px; top: 40.5px;");
    auto menu_buttons = [&] { return host().query_all("[data-part=context-menu] button"); };
    ASSERT_EQ(menu_buttons().size(), 4u);
    // The row may be flagged from the start, so the button's label tells which way the click goes
    // and the later checks are derived from it. Index 2 is the star button and index 3 is Delete.
    const bool was_flagged = menu_buttons()[2]->text() == "Unstar";

    host().click(menu_buttons()[2]);
    // The menu closes with the click, without waiting for the answer.
    EXPECT_EQ(host().query("[data-part=context-menu]"), nullptr);
    wait([&] { return calls("set_flag") == 1; }, "set_flag");
    // The value sent is the state wanted, the opposite of the one shown, not a request to toggle.
    EXPECT_EQ(last_request("set_flag"), json({{"account_id", kWorkAccountId},
                                              {"email_id", std::stoll(id)},
                                              {"flag", "flagged"},
                                              {"value", !was_flagged}}));
    // The row is looked up by its id on each poll, since it may be redrawn when the flag changes.
    wait(
        [&] {
            auto* r = host().query(fmt::format("[data-email-id=\"{}\"]", id));
            return r && (r->children().at(0)->text() == "★") == !was_flagged;
        },
        "the star");
    host().contextmenu(rows().at(1), 5, 5);
    EXPECT_EQ(menu_buttons()[2]->text(), was_flagged ? "Star" : "Unstar");
    // Escape with the menu open only closes it.
    host().keydown(root(), "Escape");
    EXPECT_EQ(host().query("[data-part=context-menu]"), nullptr);
    // The selection survives because one Escape does one thing; closing the menu used it up.
    EXPECT_TRUE(selected(id));
    host().contextmenu(rows().at(1), 5, 5);
    host().mousedown(host().query("div.z-40"));
    EXPECT_EQ(host().query("[data-part=context-menu]"), nullptr);

    // Deleting the selected message clears the selection.
    host().contextmenu(rows().at(1), 5, 5);
    host().click(menu_buttons()[3]);
    wait([&] { return host().query(fmt::format("[data-email-id=\"{}\"]", id)) == nullptr; },
         "the delete");
    EXPECT_EQ(last_request("delete_email")["email_id"], std::stoll(id));
    EXPECT_NE(host().find_text("Select an email to read"), nullptr);
    // The list is one row short, 50 - 1 = 49: the gap is not filled from the next page at this
    // point.
    EXPECT_EQ(rows().size(), 49u);
}

TEST_F(FolderView, ARefusedStarOrDeleteSaysWhyWhereTheMenuStood) {
    reset();
    open(testing::kWorkInboxId, "off");
    wait_rows(50);
    wait_idle();
    auto* row = rows().at(1);
    const std::string id = *row->attr("data-email-id");
    auto menu_buttons = [&] { return host().query_all("[data-part=context-menu] button"); };
    auto error = [&] { return host().query("[data-part=action-error]"); };
    // Arms a single failure, so that only the next call of the function is refused.
    auto refuse = [&](const char* function) {
        backend().fail({.function = function, .message = "mailbox is read-only", .times = 1});
    };

    refuse("set_flag");
    host().contextmenu(row, 700, 40);
    // The label is read before the click, because the menu is gone afterwards and the error text
    // depends on the direction tried.
    const bool was_flagged = menu_buttons()[2]->text() == "Unstar";
    host().click(menu_buttons()[2]);
    wait([&] { return error() != nullptr; }, "the refused star");
    EXPECT_EQ(error()->text(),
              fmt::format("Could not {}: mailbox is read-only", was_flagged ? "unstar" : "star"));
    EXPECT_TRUE(error()->has_class("text-red-600"));
    // The message first appears at the point where the menu was opened.
    EXPECT_EQ(*error()->attr("style"), "left: 700px; top: 40px;");
    auto* same = host().query(fmt::format("[data-email-id=\"{}\"]", id));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->children().at(0)->text() == "★", was_flagged) << "the star stays";

    // Measured like the menu, it moves inside the window: flipped left here.
    testing::answer_rect(host(), error(), {700, 40, 200, 40});
    testing::answer_view_size(host(), 800, 600);
    EXPECT_EQ(*error()->attr("style"), "left: 500px; top: 40px;");
    // Uses the component's own display time, so the test keeps in step if that is changed.
    host().advance(ActionError::kShown);
    EXPECT_EQ(error(), nullptr) << "gone after a few seconds";

    refuse("delete_email");
    host().contextmenu(rows().at(1), 30, 40);
    host().click(menu_buttons()[3]);
    wait([&] { return error() != nullptr; }, "the refused delete");
    EXPECT_EQ(error()->text(), "Could not delete: mailbox is read-only");
    // A refused delete has to leave the list as it was, both in its length and with the very row
    // that was tried.
    EXPECT_EQ(rows().size(), 50u);
    EXPECT_NE(host().query(fmt::format("[data-email-id=\"{}\"]", id)), nullptr);
    // The next action takes it away.
    host().contextmenu(rows().at(1), 30, 40);
    // Opening the menu is enough; no entry has to be chosen.
    EXPECT_EQ(error(), nullptr);
}

TEST_F(FolderView, ResultsForAFolderNoLongerShownAreDropped) {
    reset();
    // Folder 7 has a single message, so any inbox row that slips in shows at once.
    backend().put("emails",
                  {{"folder_id", 7}, {"emails", {{{"id", 777}, {"subject", "Only here"}}}}});
    // Both list loads of the inbox (the opening one and the synchronisation's) answer late.
    backend().delay("list_emails", 700ms, 2);
    open();
    // Both delayed requests must be under way before the folder changes. Otherwise one of the two
    // delays would fall on folder 7's own load.
    wait([&] { return calls("list_emails") == 2; }, "both inbox loads");
    Shell::nav->push(routes::Route::FolderView{kWorkAccountId, "7"});
    wait([&] { return row_ids() == std::vector<std::string>{"777"}; }, "the second folder");
    // 1200 ms is longer than the 700 ms delay, so the inbox answers arrive while folder 7 is on
    // show.
    drain(1200ms);
    EXPECT_EQ(row_ids(), std::vector<std::string>{"777"});

    // A whole-folder load that answers after its search ended is dropped too.
    Shell::nav->push(routes::Route::FolderView{kWorkAccountId, "1"});
    wait_rows(50);
    // Three, because each folder shown so far started a synchronisation: the inbox, folder 7 and
    // the inbox again.
    wait_idle(3);
    backend().delay("list_all_emails", 500ms, 1);
    host().input(search_box(), "e");
    wait([&] { return calls("list_all_emails") == 1; }, "the search load");
    // The box is emptied before the 500 ms are over, so the search ends with its load still
    // unanswered.
    host().input(search_box(), "");
    wait([&] { return host().query("[data-part=pager] span") != nullptr; }, "the pager");
    // Waits past the delayed answer; had it been accepted, more than 50 rows would be listed and
    // the pager would be gone.
    drain(900ms);
    EXPECT_EQ(rows().size(), 50u);
    EXPECT_NE(host().query("[data-part=pager] span"), nullptr);
}

}  // namespace
}  // namespace tessarin::components
