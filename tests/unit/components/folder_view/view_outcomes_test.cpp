// The lists follow what the reading pane did (delete, move, flag, mark
// unread) without loading again, the End key's position text, and loads
// that fail: they say so where an empty list would stand, and keep rows
// that are already shown.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/common/shared_values.h"
#include "ui/engine/html.h"
#include "unit/components/frame_fixture.h"
#include "unit/components/page_shell.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using testing::kWorkAccountId;
using testing::render_page;
using testing::test_mode;
using ui::MemNode;

// The helpers search the mounted page anew on each call and return what it holds at that moment,
// so the waits can poll them while rows change or go. Tests keep message ids across actions rather
// than node pointers.
class ViewOutcomes : public testing::FrameTest {
protected:
    // The mode is set before mounting so that the first render already uses it. Tests that read
    // messages keep the default, and those that need only the list pass "off".
    void open(std::string path, std::string mode = "vertical") {
        test_mode().set(std::move(mode));
        mount(std::move(path), &render_page);
    }
    std::vector<MemNode*> rows() { return host().query_all("[data-email-id]"); }
    // Returns null once the message has left the list, which is how the tests wait for a delete or
    // a move.
    MemNode* row(std::int64_t id) {
        return host().query(fmt::format("[data-email-id=\"{}\"]", id));
    }
    void wait_rows(std::size_t n) {
        wait([&] { return rows().size() == n; }, fmt::format("{} rows", n));
    }
    // Selects the row and waits for its message in the pane.
    void read(std::int64_t id) {
        host().click(row(id));
        // The text is the same for every open message, so this wait proves something only if no
        // message was open before. The tests close the pane, delete or move before they read the
        // next one.
        wait([&] { return host().find_text("Mark Unread") != nullptr; }, "the message");
    }
    // Compares the whole button text, so asking for "Flag" does not return "Unflag". Gives null
    // when no button has that text.
    MemNode* pane_button(std::string_view text) {
        for (auto* b : host().query_all("button")) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }
    // The star is the row's first child. A row that is not in the list counts as not starred.
    bool starred(std::int64_t id) { return row(id) && row(id)->children().at(0)->text() == "★"; }
    // The second child is semibold while the message is unread. An absent row counts as not bold.
    bool bold(std::int64_t id) {
        return row(id) && row(id)->children().at(1)->has_class("font-semibold");
    }
    // Gives a placeholder when there is no pager, so a comparison fails with readable text instead
    // of following a null pointer.
    std::string position() {
        auto* s = host().query("[data-part=pager] span");
        return s ? s->text() : "<none>";
    }
    void wait_synced() {
        // The "Sync" label alone is not enough, because it could also be there before the
        // synchronisation begins. The call counts require that a sync was requested and that the
        // folders were listed a second time.
        wait(
            [&] {
                auto* b = host().query("[data-part=toolbar] button");
                return b && b->text() == "Sync" && calls("sync_folder") >= 1 &&
                       calls("list_folders_local") >= 2;
            },
            "the synchronisation to end");
        drain(100ms);
    }
};

TEST_F(ViewOutcomes, TheFolderViewFollowsThePanesActionsWithoutLoadingAgain) {
    reset();
    open(fmt::format("/account/{}/folder/1", kWorkAccountId));
    wait_rows(50);
    wait_synced();
    EXPECT_EQ(position(), "1–50 of 130");
    // Taken after the synchronisation has ended, so that any later rise in the count would come
    // from the actions below.
    const std::size_t loads = calls("list_emails");
    const std::int64_t first = std::stoll(*rows().at(0)->attr("data-email-id"));
    const std::int64_t second = std::stoll(*rows().at(1)->attr("data-email-id"));

    // get_email marks the message read; the row follows Mark Unread.
    read(first);
    // The sample's star state is read rather than assumed, and the test then presses whichever
    // button toggles it.
    const bool was_starred = starred(first);
    host().click(pane_button(was_starred ? "Unflag" : "Flag"));
    wait([&] { return starred(first) != was_starred; }, "the star in the row");
    host().click(pane_button("Mark Unread"));
    // Marking unread closes the pane. Were the message still open, the next read() could return
    // before its own message arrived.
    wait([&] { return host().find_text("Select an email to read") != nullptr; }, "the pane closed");
    EXPECT_TRUE(bold(first)) << "the row reads as unread";

    read(second);
    host().click(host().query("button.bg-red-50"));
    wait([&] { return row(second) == nullptr; }, "the deleted row to go");
    EXPECT_EQ(rows().size(), 49u);
    // The total drops from 130 to 129, but the range still ends at 50 although 49 rows are left:
    // it comes from page and total, not from the rows on screen.
    EXPECT_EQ(position(), "1–50 of 129");
    EXPECT_NE(host().find_text("Select an email to read"), nullptr);

    // A move takes the row out as well.
    read(first);
    host().click(pane_button("Move to..."));
    // The menu's buttons exist only after it opens, so the click on its first folder has to wait
    // for them.
    wait([&] { return host().query("[data-part=move-menu] button") != nullptr; },
         "the folder menu");
    host().click(host().query("[data-part=move-menu] button"));
    wait([&] { return row(first) == nullptr; }, "the moved row to go");
    EXPECT_EQ(position(), "1–50 of 128");
    EXPECT_EQ(calls("list_emails"), loads) << "no second load";
}

TEST_F(ViewOutcomes, AnOpenedMessageReadsAsReadInTheList) {
    reset();
    open(fmt::format("/account/{}/folder/1", kWorkAccountId));
    wait_rows(50);
    wait_synced();
    // Zero stands for "none found"; the assertion after the loop stops the test before read()
    // would click a row that does not exist.
    std::int64_t unread = 0;
    for (auto* r : rows()) {
        const std::int64_t id = std::stoll(*r->attr("data-email-id"));
        if (bold(id)) {
            unread = id;
            break;
        }
    }
    ASSERT_NE(unread, 0) << "the sample folder has an unread message";
    const std::size_t loads = calls("list_emails");
    read(unread);
    // The row may change later than the pane shows the message, so this waits instead of checking
    // once.
    wait([&] { return !bold(unread); }, "the opened row to read as read");
    EXPECT_EQ(calls("list_emails"), loads) << "no second load";
}

TEST_F(ViewOutcomes, SavedSearchResultsFollowThePaneAsWell) {
    reset();
    // "Flagged or with attachments"
    open(fmt::format("/account/{}/filter/2", kWorkAccountId));
    // Waits for the search to end as well as for rows, because the count taken next is the basis
    // for the "results" text after the delete.
    wait([&] { return !rows().empty() && host().find_text("Searching...") == nullptr; },
         "the results");
    const std::size_t before = rows().size();
    const std::int64_t id = std::stoll(*rows().at(0)->attr("data-email-id"));
    read(id);
    const bool was_starred = starred(id);
    host().click(pane_button(was_starred ? "Unflag" : "Flag"));
    wait([&] { return starred(id) != was_starred; }, "the star in the row");

    host().click(host().query("button.bg-red-50"));
    wait([&] { return row(id) == nullptr; }, "the deleted row to go");
    EXPECT_EQ(rows().size(), before - 1);
    EXPECT_NE(host().find_text(fmt::format("{} results", before - 1)), nullptr);
    // Exactly one call: the star, the delete and the new count were all applied to the results
    // already held.
    EXPECT_EQ(calls("execute_filter"), 1u) << "no second search";
}

TEST_F(ViewOutcomes, EndSaysTheWholeFolderIsShown) {
    reset();
    open(fmt::format("/account/{}/folder/1", kWorkAccountId), "off");
    wait_rows(50);
    wait_synced();
    // The key goes to the focusable list element. From the first 50 rows, End has to bring in the
    // other 80 before the position text can cover the folder.
    host().keydown(host().query("[tabindex=\"0\"]"), "End");
    wait_rows(130);
    EXPECT_EQ(position(), "1–130 of 130");
    auto buttons = host().query_all("[data-part=pager] button");
    // Guards the two index accesses below. Both buttons are disabled because no page is left
    // before or after a list that shows everything.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(buttons[0]->has_attr("disabled"));
    EXPECT_TRUE(buttons[1]->has_attr("disabled"));
}

// Each case names the server function to fail, a page that calls it and the start of the message
// that page shows.
TEST_F(ViewOutcomes, FailedLoadsShowTheirErrorWhereTheEmptyListWouldStand) {
    struct Case {
        std::string function;
        std::string path;
        std::string text;
    };
    const std::string work = kWorkAccountId;
    const std::vector<Case> cases = {
        {"list_emails", "/account/" + work + "/folder/1", "Could not load emails: "},
        {"execute_filter", "/account/" + work + "/filter/1", "Could not load results: "},
        {"list_rules", "/account/" + work + "/rules", "Could not load rules: "},
        {"list_accounts", "/settings", "Could not load accounts: "},
        {"get_email", "/account/" + work + "/email/1", "Could not load email: "},
    };
    for (const auto& c : cases) {
        reset();
        // Set before mounting so that the page's first load already fails and there are no earlier
        // rows to keep.
        backend().fail(c.function, 500, "mailbox locked");
        if (c.function == "list_accounts") {
            mount(c.path);  // in the whole frame, which shares the account counter
        } else {
            open(c.path, "off");
        }
        // The page's own prefix is followed by the client's wrapper and then the server's text, as
        // in "Could not load emails: error running server function: mailbox locked".
        const std::string shown = c.text + "error running server function: mailbox locked";
        wait_text(shown);
        EXPECT_TRUE(host().find_text(shown)->has_class("text-red-600")) << c.function;
        // All four empty-list texts are checked on every page, since an error must not also read
        // as "nothing here".
        EXPECT_EQ(host().find_text("No emails in this folder"), nullptr);
        EXPECT_EQ(host().find_text("No matching emails"), nullptr);
        EXPECT_EQ(host().find_text("No rules yet"), nullptr);
        EXPECT_EQ(host().find_text("No accounts configured"), nullptr);
        drain(100ms);
    }
}

TEST_F(ViewOutcomes, AFailedPageLoadKeepsTheRowsShown) {
    reset();
    open(fmt::format("/account/{}/folder/1", kWorkAccountId), "off");
    wait_rows(50);
    wait_synced();
    // Set only after the first page is shown, so the failure hits the request for the next page.
    backend().fail("list_emails", 500, "mailbox locked");
    host().click(host().query_all("[data-part=pager] button").at(1));
    // Expects two loads before the click, so the third is the one for the new page. The drain
    // after it lets the failure be handled; without it the row check could pass too early.
    wait([&] { return calls("list_emails") >= 3; }, "the page load");
    drain();
    EXPECT_EQ(rows().size(), 50u);
    EXPECT_EQ(host().find_text("Could not load emails"), nullptr);
}

}  // namespace
}  // namespace tessarin::components

namespace tessarin::components {
namespace {

using WaitingFrame = testing::FrameTest;

// The stall is set before mounting so that both reads hang. The steps of 2900 and 100 ms place the
// notice after 2.9 seconds and no later than 3.
TEST_F(WaitingFrame, AReadWithoutAnswerIsAnnouncedAfterAFewSecondsUntilItAnswers) {
    reset();
    backend().stall("list_accounts");
    mount("/");
    wait([&] { return calls("list_accounts") == 2; }, "the sidebar's and the page's reads");
    const std::string notice =
        fmt::format("Waiting for the mail back end at {}...", backend().url());
    host().advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(host().find_text(notice), nullptr) << "not at once";
    host().advance(std::chrono::milliseconds(100));
    EXPECT_NE(host().find_text(notice), nullptr);

    // Answers the waiting reads. The page must then appear and the notice must go without further
    // input.
    backend().release("list_accounts");
    wait([&] { return host().find_text("Select a folder to view emails") != nullptr; }, "the page");
    wait([&] { return host().find_text(notice) == nullptr; }, "the notice to go");
}

TEST_F(WaitingFrame, LeavingWhileAReadWaitsEndsCleanly) {
    reset();
    backend().stall("list_accounts");
    mount("/settings");
    wait([&] { return calls("list_accounts") == 2; }, "the reads");
    // Brings the notice up first, so the frame is taken down while it is showing.
    host().advance(std::chrono::milliseconds(3000));
    EXPECT_NE(host().find_text("Waiting for the mail back end"), nullptr);
    // Called by hand to end the frame in mid-read. GoogleTest calls TearDown again after the body,
    // so the fixture's version has to accept a second call. The release that follows lets the
    // answers arrive when their frame is already gone.
    testing::FrameTest::TearDown();  // the frame goes while both reads still wait
    backend().release("list_accounts");
}

}  // namespace
}  // namespace tessarin::components
