// The frame and the compose page against a back end that fails, comes back
// or is slow: reads are tried again by themselves, failures are worded by
// whether an answer came, and the calls a user waits for are not cut off.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "net/transfer.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using testing::kWorkAccountId;
using ui::MemNode;

// Each test scripts the fake back end, mounts a page and then moves virtual time. A second reset
// in the middle of a test stands for recovery: it clears the scripted failures and starts the call
// counts again, so later counts cover only what happened since.
class BackendRecovery : public testing::FrameTest {
protected:
    // Calls of `function` get no answer at all until the next reset. (A
    // limited count would not do: libcurl sends a request again once when a
    // reused connection closes without an answer.)
    void drop(const std::string& function) {
        backend().control("POST", "fail", {{"function", function}, {"drop", true}});
    }
    // Null while no failure is shown, so tests wait for the element before they read its text.
    MemNode* accounts_error() { return host().query("[data-part=accounts-error]"); }
    std::string text_of(const char* selector) {
        // A missing element reads as an empty string, so a check on the text fails with a message
        // instead of dereferencing null.
        auto* node = host().query(selector);
        return node ? node->text() : std::string();
    }
    bool has_text(std::string_view text) { return host().find_text(text) != nullptr; }
    MemNode* link(std::string_view text) {
        for (auto* a : host().query_all("a")) {
            // The whole text must match, so a link that merely contains the words is passed over.
            if (a->text() == text) return a;
        }
        return nullptr;
    }
    // Moves virtual time a second at a time, letting the answers of the
    // tries it starts arrive in between.
    void pass(std::chrono::seconds s) {
        for (auto n = 0; n < s.count(); ++n) {
            host().advance(1s);
            drain(100ms);
        }
    }
};

TEST_F(BackendRecovery, TheSidebarAndStartPageComeBackWhenTheBackEndAnswersAgain) {
    reset({{"accounts", 2}});
    drop("list_accounts");
    mount();
    // The sidebar and the start page each read the account list. Both must have failed before the
    // reset below, or a first read still under way would blur the count of two at the end.
    wait(
        [&] {
            return host().query("aside [data-part=retry-status]") != nullptr &&
                   host().query("main [data-part=retry-status]") != nullptr;
        },
        "both failures");
    const std::string error = accounts_error()->text();
    EXPECT_NE(error.find("Could not reach the mail back end"), std::string::npos) << error;
    EXPECT_NE(error.find("Trying again in 2 s..."), std::string::npos) << error;
    EXPECT_NE(link("Settings"), nullptr);
    // One second of the two-second pause: the countdown is redrawn, but the next try is not due
    // yet.
    host().advance(1s);
    EXPECT_NE(accounts_error()->text().find("Trying again in 1 s..."), std::string::npos);

    reset({{"accounts", 2}});  // the back end is back
    // This completes the 2 s pause, so both readers try again, now against a back end that
    // answers.
    host().advance(1s);
    wait([&] { return has_text("Compose") && has_text("Select a folder to view emails"); },
         "the accounts after the back end came back");
    EXPECT_EQ(accounts_error(), nullptr);
    EXPECT_EQ(host().query("[data-part=retry]"), nullptr);
    EXPECT_EQ(calls("list_accounts"), 2u);  // since the reset: one try each
}

TEST_F(BackendRecovery, AnAnsweredErrorShowsItsTextAndThePauseGrowsUntilTheReadWorks) {
    reset({{"accounts", 2}});
    // Two readers share these four failures: the first round uses two, the second round the other
    // two, and the third round gets the list.
    backend().fail({.function = "list_accounts",
                    .status = 503,
                    .message = "the back end is starting",
                    .times = 4});
    mount();
    wait([&] { return accounts_error() != nullptr; }, "the failure");
    // The wait ends as soon as the sidebar shows its failure. Draining lets the page's own answer
    // arrive too, since its text is read further down.
    drain();
    std::string error = accounts_error()->text();
    EXPECT_NE(error.find("The mail back end answered with an error"), std::string::npos) << error;
    EXPECT_EQ(error.find("Could not reach"), std::string::npos) << error;
    EXPECT_NE(error.find("the back end is starting"), std::string::npos) << error;
    const std::string page = host().query("main")->text();
    EXPECT_NE(page.find("The mail back end answered with an error"), std::string::npos) << page;

    pass(2s);
    // This counts requests, not answers, so the drain after it is needed before the new pause can
    // be read from the sidebar.
    wait([&] { return calls("list_accounts") >= 4; }, "the second tries");
    drain();
    // The first pause was 2 s; after a second failure in a row it is 4 s.
    EXPECT_NE(accounts_error()->text().find("Trying again in 4 s..."), std::string::npos)
        << accounts_error()->text();
    pass(4s);
    wait([&] { return has_text("Compose"); }, "the accounts");
}

TEST_F(BackendRecovery, TryAgainReadsAtOnce) {
    reset({{"accounts", 2}});
    // One failure for each of the two readers, so a third read succeeds.
    backend().fail({.function = "list_accounts", .status = 500, .message = "locked", .times = 2});
    mount();
    wait([&] { return accounts_error() != nullptr; }, "the failure");
    // Both failures must be used up before the click. Otherwise the read that the click starts
    // could meet the second one and the accounts would not appear.
    wait([&] { return calls("list_accounts") == 2; }, "both first reads");
    drain();
    host().click(host().query("[data-part=accounts-error] [data-part=try-again]"));
    wait([&] { return has_text("Compose"); }, "the accounts after Try again");
}

TEST_F(BackendRecovery, SettingsCanBeReachedWhileTheAccountListHasNoAnswer) {
    reset({{"accounts", 2}});
    // A stalled call neither answers nor fails, so the sidebar has no list and no error to show,
    // only what it draws without either.
    backend().stall("list_accounts");
    mount();
    wait([&] { return link("Settings") != nullptr; }, "the sidebar's links");
    // No account section is drawn yet, which shows that the Settings link does not depend on the
    // list.
    EXPECT_EQ(host().find_text("Compose"), nullptr);
    host().click(link("Settings"));
    // The settings page waits for the same list; the click took the window there.
    backend().release();
    wait([&] { return host().query("main h2") && host().query("main h2")->text() == "Settings"; },
         "the settings page");
}

TEST_F(BackendRecovery, AFolderTreeWithoutAnswersTriesAgainByItself) {
    reset({{"accounts", 1}});
    // Both folder calls go unanswered, so neither can fill the tree and hide the failure.
    drop("list_folders_local");
    drop("list_folders");
    mount();
    wait([&] { return host().query("[data-part=folders-error] [data-part=retry-status]"); },
         "the tree's failure");
    const std::string nav = text_of("[data-part=folders-error]");
    EXPECT_NE(nav.find("Could not reach the mail back end"), std::string::npos) << nav;
    EXPECT_NE(nav.find("Trying again in 2 s..."), std::string::npos) << nav;
    reset({{"accounts", 1}});  // the back end is back
    // The same 2 s that the failure text announced; no click is involved in the recovery.
    pass(2s);
    wait([&] { return host().query("nav a") != nullptr; }, "the folders");
    EXPECT_EQ(host().query("[data-part=folders-error]"), nullptr);
}

TEST_F(BackendRecovery, AMailServerThatRefusesIsAskedAgainOnlyWhenTheUserSaysSo) {
    reset({{"accounts", 1}, {"folders", false}});
    // Here the back end does answer, and its error reports a refusal by the mail server. That gets
    // other words than a lost back end and no countdown.
    backend().fail("list_folders", 500, "IMAP error: authentication failed");
    mount();
    wait([&] { return host().query("[data-part=folders-error] [data-part=try-again]"); },
         "the refusal");
    const std::string nav = text_of("[data-part=folders-error]");
    EXPECT_NE(nav.find("Could not connect to mail server"), std::string::npos) << nav;
    EXPECT_EQ(nav.find("Trying again in"), std::string::npos) << nav;
    // Far longer than the 2 s and 4 s pauses that reads use elsewhere, so a try that started by
    // itself would show up as a second call.
    pass(40s);
    EXPECT_EQ(calls("list_folders"), 1u);
    host().click(host().query("[data-part=folders-error] [data-part=try-again]"));
    // Only the new request matters here; its outcome is not looked at.
    wait([&] { return calls("list_folders") == 2; }, "the second refresh");
}

TEST_F(BackendRecovery, ComposeTriesItsAccountListAgainWithoutLosingTheForm) {
    reset({{"accounts", 2}});
    drop("list_accounts");
    mount("/compose");
    // The page must show its own failure inside main, so an error in the sidebar alone does not
    // end the wait.
    wait(
        [&] {
            return host().query("[data-part=accounts-error] [data-part=retry-status]") &&
                   host().query("main [data-part=accounts-error]");
        },
        "the page's failure");
    EXPECT_NE(text_of("main [data-part=accounts-error]").find("Could not load accounts"),
              std::string::npos);
    // Typed while the list is still missing, so the retry has to redraw the account row around a
    // form that is already in use.
    host().input(host().query("textarea"), "kept while the list loads");
    reset({{"accounts", 2}});
    pass(2s);
    wait([&] { return host().query("main select") != nullptr; }, "the From row");
    EXPECT_EQ(host().query("main [data-part=accounts-error]"), nullptr);
    EXPECT_EQ(host().query("textarea")->value(), "kept while the list loads");
}

TEST_F(BackendRecovery, AReplyForAnAccountNotInTheListIsNotSent) {
    reset({{"accounts", 2}});
    // The path names an account that is not among the two the back end lists.
    mount("/compose/gone-account/1");
    wait([&] { return host().query("main select") != nullptr; }, "the page");
    host().input(host().query("input[placeholder=\"recipient@example.com\"]"), "a@example.com");
    host().click(host().find_text("Send"));
    wait([&] { return has_text("Error: Account not found"); }, "the refusal");
    // Gives a request sent by mistake time to arrive before the count is checked for zero.
    drain();
    EXPECT_EQ(calls("send_email"), 0u);
    // The unknown id stays visible as the selected row's text instead of another account being put
    // in its place unasked.
    EXPECT_EQ(text_of("main select option"), "Account not found (gone-account)");

    // Chosen from the list, an account of the user's sends it.
    host().change(host().query("main select"), kWorkAccountId);
    host().click(host().find_text("Send"));
    wait([&] { return calls("send_email") == 1; }, "the send");
    // The recorded request keeps its body as a string, so it is parsed as JSON a second time.
    const auto body =
        nlohmann::json::parse(backend().requests("send_email")[0]["body"].get<std::string>());
    EXPECT_EQ(body["compose"]["account_id"], kWorkAccountId);
}

// The calls a user starts and waits for are never cut off by the silence
// limit that reads keep; after 3 s their views say that they still wait.
TEST_F(BackendRecovery, SyncsThatTheBackEndAnswersAfterNinetySecondsSucceed) {
    reset({{"accounts", 1}});
    backend().delay("sync_all_folders", 90s, 1);
    backend().delay("sync_folder", 90s, 1);
    mount(fmt::format("/account/{}/folder/{}", kWorkAccountId, testing::kWorkInboxId));
    // Opening the folder starts this sync without a click; Sync All is then started beside it, so
    // two slow calls are waited for at once.
    wait([&] { return has_text("Syncing emails..."); }, "the folder's sync");
    wait([&] { return host().query("button[title=\"Sync all folders\"]") != nullptr; },
         "the account's section");
    host().click(host().query("button[title=\"Sync all folders\"]"));
    wait([&] { return has_text("Syncing..."); }, "Sync All");
    EXPECT_EQ(host().find_text("Still waiting for the mail back end..."), nullptr);
    // Reaches the 3 s mark after the click; just before it, the notice was still absent.
    host().advance(3s);
    EXPECT_NE(text_of("[data-part=sync-status]").find("Still waiting for the mail back end..."),
              std::string::npos);
    // One notice for the folder's sync and one for Sync All.
    EXPECT_EQ(host().query_all("[data-part=still-waiting]").size(), 2u);

    // The limit of 120 s leaves room beyond the 90 s delay.
    ASSERT_TRUE(host().settle_until(
        [&] { return text_of("[data-part=sync-status]").starts_with("Synced"); }, 120s))
        << text_of("[data-part=sync-status]");
    ASSERT_TRUE(host().settle_until([&] { return !has_text("Syncing emails..."); }, 30s));
    EXPECT_EQ(host().query("[data-part=still-waiting]"), nullptr);
}

TEST_F(BackendRecovery, ASendWaitsForASlowBackEndAndSaysSo) {
    // Reads would give up after 1 s of silence here; the send does not.
    const auto saved = net::transfer_limits();
    auto narrow = saved;
    narrow.silence = 1s;
    // The limits are shared by the whole process, so they are narrowed before the page mounts and
    // must be put back before the test ends.
    net::set_transfer_limits(narrow);
    reset({{"accounts", 1}});
    // Four times the narrowed silence limit, so a send that kept to that limit would fail.
    backend().delay("send_email", 4s, 1);
    mount("/compose");
    wait([&] { return host().query("textarea") != nullptr; }, "the page");
    host().input(host().query("input[placeholder=\"recipient@example.com\"]"), "a@example.com");
    host().click(host().find_text("Send"));
    wait([&] { return calls("send_email") == 1; }, "the send");
    // Three of the four seconds: late enough for the notice, early enough that the answer is still
    // outstanding.
    host().advance(3s);
    EXPECT_TRUE(has_text("Still waiting for the mail back end to send the message..."));
    // The result is kept and checked only after the limits are restored, so a failed send does not
    // leave the narrow limit to later tests.
    const bool sent = host().settle_until([&] { return has_text("Email sent!"); }, 15s);
    net::set_transfer_limits(saved);
    EXPECT_TRUE(sent) << host().query("main")->text();
}

}  // namespace
}  // namespace tessarin::components
