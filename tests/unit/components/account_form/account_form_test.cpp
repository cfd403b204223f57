// The account form under the router, against the fake back end: sign-in
// polling on the page's clock, the guards against second clicks, the
// edit-mode load and the manual settings chosen over a sign-in.

#include "components/account_form/account_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "components/common/account_list.h"
#include "components/common/shared_values.h"
#include "routes/route.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kPersonalAccountId;
using testing::kWorkAccountId;
using ui::MemNode;

// A frame of its own around the form, with a link that switches the form
// to the other seeded account, as a navigation between two edit routes does.
class SwitchFrame : public ui::Component<> {
public:
    SwitchFrame() { provide_context(accounts_); }
    ui::Node render() const override {
        return ui::div(ui::link_to(routes::Route(routes::Route::EditAccount{kPersonalAccountId}),
                                   {ui::id("switch")}, "switch"),
                       ui::outlet<routes::Route>());
    }

private:
    AccountListOwner accounts_;
};

ui::Node render_switch_frame(const routes::Route& route, std::size_t level) {
    if (level == 0) return ui::component<SwitchFrame>();
    const auto* edit = route.get_if<routes::Route::EditAccount>();
    // The router may draw its first location before the edit route.
    if (level != 1 || edit == nullptr) return ui::none();
    return ui::component<AccountFormPage>({.account_id = edit->account_id});
}

class AccountForm : public testing::FrameTest {
protected:
    // The start page of an empty store, then its "Add Account" link, so that
    // Cancel has a page to go back to.
    void open_new_form() {
        reset({{"accounts", 0}});
        mount("/");
        wait_text("Add Account");
        host().click(host().find_text("Add Account"));
        wait_text("Continue");
    }

    MemNode* button(std::string_view label) {
        for (auto* b : host().query_all("button")) {
            if (b->text() == label) return b;
        }
        return nullptr;
    }
    MemNode* field(std::string_view label) {
        for (auto* l : host().query_all("label")) {
            if (l->text() == label) return input_after(l);
        }
        return nullptr;
    }
    static MemNode* input_after(MemNode* label) {
        for (auto* c : label->parent()->children()) {
            if (c->tag() == "input") return c;
        }
        return nullptr;
    }
    std::string banner() {
        for (auto* d : host().query_all("div")) {
            if (d->has_class("mx-6")) return d->text();
        }
        return "";
    }
    json last_body(const std::string& function) {
        auto reqs = backend().requests(function);
        return reqs.empty() ? json() : json::parse(reqs.back()["body"].get<std::string>());
    }
    // Address step to the sign-in offer of a Google address.
    void offer_google_signin() {
        open_new_form();
        host().input(field("Email Address"), "dana@gmail.com");
        host().click(button("Continue"));
        wait_text("Sign in with Google");
    }
    // Lets the page's clock run `ms` and the answers it causes arrive.
    void run_clock(std::chrono::milliseconds ms) {
        host().advance(ms);
        drain();
    }
};

TEST_F(AccountForm, SigninPollsOnceASecondAndStopsWithThePage) {
    offer_google_signin();
    MemNode* signin = button("Sign in with Google");
    ASSERT_NE(signin, nullptr);
    // Two clicks before the page has seen the first answer: one sign-in. The
    // answer comes late, so the button is still there for the second click.
    backend().delay("start_oauth_flow", 300ms, 1);
    host().click(signin);
    host().click(signin);
    wait_text("Waiting for authorization in your browser...");
    drain();
    ASSERT_EQ(calls("start_oauth_flow"), 1u);
    EXPECT_EQ(
        last_body("start_oauth_flow"),
        json({{"provider", "google"}, {"email", "dana@gmail.com"}, {"display_name", "dana"}}));

    // The browser is asked to open exactly the address the back end gave.
    bool opened = false;
    for (const auto& s : host().scripts()) {
        if (s.js.starts_with("window.open('https://accounts.google.com/")) opened = true;
    }
    EXPECT_TRUE(opened);

    EXPECT_EQ(calls("check_oauth_result"), 0u);
    run_clock(999ms);
    EXPECT_EQ(calls("check_oauth_result"), 0u);
    run_clock(1ms);
    wait([&] { return calls("check_oauth_result") == 1; }, "the first poll");
    run_clock(1000ms);
    wait([&] { return calls("check_oauth_result") == 2; }, "the second poll");

    host().click(button("Cancel"));
    wait_text("Add Account");  // the start page again
    run_clock(5000ms);
    EXPECT_EQ(calls("check_oauth_result"), 2u);
}

TEST_F(AccountForm, SigninOutcomes) {
    // An account: the sidebar learns of it and the start page opens.
    offer_google_signin();
    host().click(button("Sign in with Google"));
    wait_text("Waiting for authorization in your browser...");
    backend().complete_oauth();
    run_clock(1000ms);
    wait_text("Select a folder to view emails");
    wait_text("dana");  // the sidebar's new section

    // An error: the banner, and the button again.
    offer_google_signin();
    host().click(button("Sign in with Google"));
    wait_text("Waiting for authorization in your browser...");
    backend().complete_oauth("", "access_denied: the user said no");
    run_clock(1000ms);
    wait_text("Sign in with Google");
    EXPECT_EQ(banner(),
              "OAuth error: error running server function: access_denied: the user said no "
              "(details: None)");
}

TEST_F(AccountForm, SigninAddressMustBeAWebAddress) {
    offer_google_signin();
    backend().fail({.function = "start_oauth_flow",
                    .status = 200,
                    .raw_body = json("file:///home/dana/run.sh?state=s1").dump()});
    host().click(button("Sign in with Google"));
    wait_text("Failed to start sign-in: unexpected address");
    run_clock(3000ms);
    EXPECT_EQ(calls("check_oauth_result"), 0u);
    for (const auto& s : host().scripts()) EXPECT_FALSE(s.js.starts_with("window.open")) << s.js;
    EXPECT_NE(button("Sign in with Google"), nullptr);
}

TEST_F(AccountForm, ManualSettingsOverASigninMakeAPasswordAccount) {
    offer_google_signin();
    host().click(button("Configure manually instead"));
    host().input(field("Password"), "app-password");
    host().click(button("Test Connection"));
    wait_text("Connection successful!");
    // Slow enough that the button still reads "Saving..." for the second click.
    backend().delay("create_account", std::chrono::milliseconds(300), 1);
    host().click(button("Save Account"));
    host().click(button("Saving..."));  // a second click while it runs
    wait_text("Select a folder to view emails");
    drain();
    for (const auto& function : {"test_connection", "create_account"}) {
        auto account = last_body(function)["account"];
        EXPECT_EQ(account["auth_method"], "password") << function;
        EXPECT_TRUE(account["oauth_provider"].is_null()) << function;
        EXPECT_EQ(account["password"], "app-password") << function;
    }
    EXPECT_EQ(calls("create_account"), 1u);
}

// Each step reports the text of one field; the page applies it to its own
// record, so a second field typed before the page renders again keeps the
// first field's text.
TEST_F(AccountForm, TextsOfTwoFieldsTypedBeforeARenderAreBothSaved) {
    open_new_form();
    host().input(field("Email Address"), "dana@example.org");
    host().click(button("Continue"));
    wait_text("Save Account");
    host().input(field("IMAP Host"), "imap.typed.example");
    host().input(field("SMTP Host"), "smtp.typed.example");
    host().input(field("Password"), "pw");
    host().click(button("Save Account"));
    wait([&] { return calls("create_account") == 1; }, "the save");
    auto account = last_body("create_account")["account"];
    EXPECT_EQ(account["imap_host"], "imap.typed.example");
    EXPECT_EQ(account["smtp_host"], "smtp.typed.example");
    EXPECT_EQ(account["password"], "pw");
    EXPECT_EQ(account["email"], "dana@example.org");
}

TEST_F(AccountForm, FailedEditLoadKeepsSaveOff) {
    struct Case {
        const char* what;
        std::string id;
        bool fail_list;
        std::string banner;
    };
    const Case cases[] = {
        {"failed list", kWorkAccountId, true,
         "Could not load account: error running server function: store offline (details: None)"},
        {"unknown id", "nope", false,
         "Could not load account: there is no account with the id nope"},
    };
    for (const auto& c : cases) {
        reset();
        if (c.fail_list) backend().fail("list_accounts", 500, "store offline");
        mount("/accounts/" + c.id + "/edit");
        wait_text("Edit Account");
        wait([&] { return !banner().empty(); }, "the banner");
        EXPECT_EQ(banner(), c.banner) << c.what;
        ASSERT_NE(button("Save Account"), nullptr) << c.what;
        EXPECT_TRUE(button("Save Account")->has_attr("disabled")) << c.what;
        EXPECT_EQ(field("IMAP Host")->value(), "") << c.what;
        host().click(button("Save Account"));
        drain();
        EXPECT_EQ(calls("update_account"), 0u) << c.what;
    }
}

TEST_F(AccountForm, EditModeLoadsAndUpdates) {
    reset();
    mount("/accounts/" + std::string(kPersonalAccountId) + "/edit");
    wait_text("Authenticated via Google OAuth");
    EXPECT_EQ(field("IMAP Host")->value(), "imap.gmail.com");
    EXPECT_EQ(field("Username"), nullptr);  // signed in: no password to change
    EXPECT_EQ(button("< Change email"), nullptr);
    host().input(field("Display Name"), "Private");
    host().click(button("Save Account"));
    wait([&] { return calls("update_account") == 1; }, "the update");
    auto body = last_body("update_account");
    EXPECT_EQ(body["id"], kPersonalAccountId);
    EXPECT_EQ(body["account"]["name"], "Private");
    EXPECT_EQ(body["account"]["password"], "");
    EXPECT_EQ(body["account"]["auth_method"], "oauth2");
    EXPECT_EQ(body["account"]["oauth_provider"], "google");
}

TEST_F(AccountForm, AnotherAccountOnTheSamePageIsLoadedAfresh) {
    reset();
    backend().delay("list_accounts", 300ms, 1);
    mount("/accounts/" + std::string(kWorkAccountId) + "/edit", &render_switch_frame);
    // Switched before the first account's answer: that answer must not land.
    host().click(host().query("#switch"));
    wait([&] { return field("IMAP Host") && field("IMAP Host")->value() == "imap.gmail.com"; },
         "the second account");
    drain(500ms);
    EXPECT_EQ(field("IMAP Host")->value(), "imap.gmail.com");
    EXPECT_NE(host().find_text("Authenticated via Google OAuth"), nullptr);
    host().click(button("Save Account"));
    wait([&] { return calls("update_account") == 1; }, "the update");
    auto body = last_body("update_account");
    EXPECT_EQ(body["id"], kPersonalAccountId);
    EXPECT_EQ(body["account"]["email"], "alex.morgan@gmail.com");
}

}  // namespace
}  // namespace tessarin::components
