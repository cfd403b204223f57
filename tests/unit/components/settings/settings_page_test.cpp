// The settings page in the whole frame against the fake back end.

#include <gtest/gtest.h>

#include "unit/components/settings_page_fixture.h"

namespace tessarin::testing {
namespace {

using nlohmann::json;

using Settings = SettingsPageTest;

TEST_F(Settings, AccountRowsSectionsInOrderAndTheVersion) {
    open();
    wait_loaded();
    // Asserted, not just expected, because the rows are indexed next.
    ASSERT_EQ(rows().size(), 2u);
    // text() joins the texts of all nested nodes with nothing between them, which is why name,
    // address, servers and button labels run together.
    EXPECT_EQ(rows()[0]->text(),
              "Workalex.morgan@northwind.exampleIMAP: imap.northwind.example | SMTP: "
              "smtp.northwind.exampleEditDelete");
    // The row's second child holds its buttons, and the first of these is Edit. It must be a real
    // link that leads to this account's editor.
    auto* edit = rows()[0]->children()[1]->children()[0];
    EXPECT_EQ(edit->tag(), "a");
    EXPECT_EQ(edit->attr("href"), std::string("/accounts/") + kWorkAccountId + "/edit");
    EXPECT_EQ(host().find_text("No accounts configured"), nullptr);

    std::vector<std::string> headings;
    for (auto* h : host().query_all("h3")) headings.push_back(h->text());
    EXPECT_EQ(headings, (std::vector<std::string>{"Email Accounts", "OAuth Providers", "Updates",
                                                  "Display", "About"}));
    std::vector<std::string> modes;
    // Gathers the options of all selects on the page in document order: the first two belong to
    // the update section and the last three to the split pane choice. A missing value attribute
    // becomes an empty entry and so fails the comparison.
    for (auto* o : host().query_all("select option"))
        modes.push_back(o->attr("value").value_or(""));
    EXPECT_EQ(modes,
              (std::vector<std::string>{"release", "latest", "off", "horizontal", "vertical"}));
}

TEST_F(Settings, NoAccountsShowTheEmptyTextAndAFailedListItsError) {
    for (bool fail : {false, true}) {
        // The first pass has a working back end with no accounts, the second the usual accounts
        // with a list that fails.
        reset(fail ? json::object() : json{{"accounts", 0}});
        if (fail) backend().fail("list_accounts", 500, "down");
        mount("/settings");
        wait_text("Tessarin v0.1.0");
        // Exactly one of the two texts may show: the empty text when the list was read, the error
        // when it was not. A failure must not look like having no accounts.
        EXPECT_EQ(host().find_text("No accounts configured") != nullptr, !fail);
        auto* error =
            host().find_text("Could not load accounts: error running server function: down");
        EXPECT_EQ(error != nullptr, fail);
        if (error) {
            EXPECT_EQ(*error->attr("class"), "text-sm text-red-600 py-4 break-words");
        }
        EXPECT_TRUE(rows().empty());
        // The sections below are drawn whether or not the accounts could be read.
        EXPECT_NE(host().find_text("OAuth Providers"), nullptr);
    }
}

TEST_F(Settings, AFailedAccountListIsTriedAgainAndTakesTheListTheSidebarRead) {
    auto* const error_text = "Could not load accounts: error running server function: down";
    for (bool sidebar_first : {false, true}) {
        // The first reads of the page and of the sidebar are refused.
        reset();
        // The page and the sidebar each read the list once on mounting, so two refusals use up
        // both first reads and the third call succeeds.
        backend().fail(FailSpec{.function = "list_accounts", .message = "down", .times = 2});
        mount("/settings");
        // Limited to main because the sidebar shows a retry of its own for the same failure.
        wait([&] { return host().query("main [data-part=retry-status]") != nullptr; },
             "the page's countdown");
        EXPECT_NE(host().find_text(error_text), nullptr);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(host().find_text("No accounts configured"), nullptr);
        if (sidebar_first) {
            // The sidebar's list is the page's at once, before its own next try.
            wait([&] { return host().query("aside [data-part=try-again]") != nullptr; },
                 "the sidebar's Try again");
            host().click(host().query("aside [data-part=try-again]"));
            wait([&] { return rows().size() == 2; }, "the sidebar's list on the page");
            // Two refused reads and the sidebar's successful one. A fourth call would mean that
            // the page had asked for itself instead of taking the shared list.
            EXPECT_EQ(calls("list_accounts"), 3u);
        } else {
            // Nobody presses anything on this pass: two seconds on the host's clock bring the
            // automatic retry.
            host().advance(std::chrono::seconds(1));
            host().advance(std::chrono::seconds(1));
            wait([&] { return rows().size() == 2; }, "the list once the back end answers");
        }
        EXPECT_EQ(host().find_text(error_text), nullptr);
        // The countdown must go along with the error, or the page would go on announcing a retry
        // it no longer needs.
        EXPECT_EQ(host().query("main [data-part=retry]"), nullptr);
    }
}

TEST_F(Settings, DeleteRaisesTheRefreshAndAFailedOneChangesNothing) {
    open();
    // Refuses one delete only, so the same button works on the second click.
    backend().fail(FailSpec{.function = "delete_account", .status = 500, .times = 1});
    host().click(button_with("Delete"));
    wait([&] { return calls("delete_account") == 1; }, "the failed delete");
    // Lets any refresh that the failed delete might have raised arrive, so that the unchanged
    // count of list calls below means something.
    drain();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(calls("list_accounts"), 2u);  // the page's and the sidebar's first reads

    host().click(button_with("Delete"));
    wait([&] { return rows().size() == 1; }, "the row to go");
    // button_with returns the first match, which is the Delete of the first row, the Work account.
    EXPECT_EQ(last_body("delete_account"), json({{"id", kWorkAccountId}}));
    wait([&] { return host().query_all("[data-part=account-name]").size() == 1; },
         "the sidebar to follow");
    EXPECT_EQ(calls("list_accounts"), 4u);  // page and sidebar again
}

TEST_F(Settings, SplitPaneChoiceIsSharedAtOnceAndSentWithoutWaiting) {
    // The frame's read of the stored mode ("off") answers only after the
    // user chose: the older answer must not undo the choice.
    reset();
    // Holds the answer back until it is released below, which puts it after the user's choice.
    backend().stall("get_split_pane_mode");
    mount("/settings");
    wait_text("Tessarin v0.1.0");
    wait([&] { return calls("get_split_pane_mode") == 1; }, "the stored mode to be asked");
    // This answer is never released in the test, so all that follows must hold while the save is
    // still unanswered.
    backend().stall("set_split_pane_mode");
    // The Display section is the last one with a select, so the last select on the page is the
    // split pane choice.
    auto* select = host().query_all("select").back();
    host().change(select, "vertical");
    wait([&] { return calls("set_split_pane_mode") == 1; }, "the mode to be sent");
    backend().release("get_split_pane_mode");
    drain();
    EXPECT_EQ(select->value(), "vertical");
    EXPECT_EQ(last_body("set_split_pane_mode"), json({{"mode", "vertical"}}));
    // The page draws again from the shared value with the new choice.
    EXPECT_TRUE(host().query("option[value=vertical]")->has_attr("selected"));
}

TEST_F(Settings, OAuthLoadSaveAndMessages) {
    open();
    wait_loaded();
    EXPECT_EQ(field("Client ID")->value(), "123456789012-fake.apps.googleusercontent.com");
    EXPECT_EQ(field("Client Secret")->attr("type"), "password");
    EXPECT_EQ(field("Application (Client) ID")->attr("type"), "text");

    host().input(field("Client ID"), "  typed id ");
    // The index counts from zero among labels with the same text: 0 is Google's secret and 1 is
    // Microsoft's.
    host().input(field("Client Secret", 1), "new-ms-secret");
    host().click(button_with("Save OAuth Credentials"));
    wait([&] { return has_status("OAuth credentials saved."); }, "the saved message");
    // The next save needs the button under its usual label, and button_with compares the whole
    // text.
    wait([&] { return button_with("Save OAuth Credentials") != nullptr; }, "the button back");
    // All four values are sent, touched or not. The client id keeps its blanks, unlike a rule's
    // name, and the secret nobody typed goes out empty.
    EXPECT_EQ(last_body("save_oauth_credentials"),
              json({{"creds",
                     {{"google_client_id", "  typed id "},
                      {"google_client_secret", ""},
                      {"microsoft_client_id", "00000000-0000-4000-8000-00000000abcd"},
                      {"microsoft_client_secret", "new-ms-secret"}}}}));
    // The secrets take what the back end gives back (empty here); ids stay.
    EXPECT_EQ(field("Client Secret", 1)->value(), "");
    EXPECT_EQ(field("Client ID")->value(), "  typed id ");

    backend().fail("save_oauth_credentials", 500, "disk full");
    host().click(button_with("Save OAuth Credentials"));
    // The earlier saved message must give way to the error, which is matched by its beginning.
    wait([&] { return has_status("Error: error running server function: disk full"); },
         "the error");
}

TEST_F(Settings, AFailedLoadOffersNoSave) {
    reset();
    backend().fail("get_oauth_credentials", 503, "store locked");
    // Refused once only, so that this section can recover below while the OAuth section stays as
    // it is.
    backend().fail(FailSpec{
        .function = "get_update_settings", .status = 503, .message = "store locked", .times = 1});
    mount("/settings");
    wait_text("Tessarin v0.1.0");
    wait_loaded();
    EXPECT_TRUE(has_status("Could not load settings: error running server function: store locked"));
    // Neither form may be offered without its stored values, since saving a blank one would
    // replace them.
    EXPECT_EQ(button_with("Save OAuth Credentials"), nullptr);
    EXPECT_EQ(button_with("Save"), nullptr);
    EXPECT_EQ(field("Client ID"), nullptr);

    // The update section's next load succeeds.
    host().click(button_with("Try again") ? host().query_all("button").back() : nullptr);
    wait([&] { return button_with("Save") != nullptr; }, "the update form");
    // The counts cannot be negative, so a sum of zero means that neither section was saved.
    EXPECT_EQ(calls("save_oauth_credentials") + calls("save_update_settings"), 0u);
}

TEST_F(Settings, SectionsWhoseLoadFailedComeBackByThemselves) {
    reset();
    backend().fail(FailSpec{
        .function = "get_oauth_credentials", .status = 503, .message = "store locked", .times = 1});
    backend().fail(FailSpec{
        .function = "get_update_settings", .status = 503, .message = "store locked", .times = 1});
    mount("/settings");
    // One message box for each section; both must have failed before the clock is moved.
    wait([&] { return statuses().size() == 2; }, "both failures");
    EXPECT_EQ(host().query_all("main [data-part=retry-status]").size(), 2u);
    host().advance(std::chrono::seconds(1));
    host().advance(std::chrono::seconds(1));
    // "Save" is matched as a whole text, so the OAuth button cannot stand in for the update
    // section's.
    wait([&] { return button_with("Save") && button_with("Save OAuth Credentials"); },
         "both forms");
    EXPECT_TRUE(statuses().empty());
    ASSERT_NE(field("Client ID"), nullptr);
    // The retried read must fill the form with the stored values, not just bring back empty
    // fields.
    EXPECT_EQ(field("Client ID")->value(), "123456789012-fake.apps.googleusercontent.com");
    EXPECT_EQ(calls("save_oauth_credentials") + calls("save_update_settings"), 0u);
}

}  // namespace
}  // namespace tessarin::testing
