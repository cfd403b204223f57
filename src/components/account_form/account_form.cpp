/*
 * Runs the page that adds a mail account or edits a stored one. A new account starts at the
 * address step, where discover() fills the form and moves on to Configure; an edited one starts at
 * Configure and is filled by load(). Test and Save turn the form into a record at the click and
 * hand it to the server. A sign-in goes through signals: start_signin() sets oauth_state_ and
 * oauth_waiting_, the constructor's watch answers with poll(), and poll() clears them on a result
 * or an error. props_changed() cancels the task slots before reset_form() starts the form afresh.
 */
#include "components/account_form/account_form.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "components/account_form/account_form_signin.h"
#include "components/account_form/configure_step.h"
#include "components/account_form/email_entry_step.h"
#include "server_fns/accounts.h"
#include "server_fns/oauth.h"
#include "ui/engine/html.h"
#include "ui/engine/script.h"
#include "ui/ui.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1000);

}  // namespace

AccountFormPage::AccountFormPage()
    : account_list_(use_context<AccountListOwner>()),
      navigator_(use_context<Navigator<routes::Route>>()) {
    reset_form();
    // One polling task per started sign-in: the start sets the state and
    // then the waiting flag, and the pair changes once for both.
    watch([this] { return std::pair(oauth_waiting_.get(), oauth_state_.get()); },
          [this](const std::pair<bool, std::optional<std::string>>& now) {
              // Both halves must be present: while start_signin() has set only the state, or
              // poll() has lowered only the flag, there is nothing to ask about.
              if (!now.first || !now.second) return;
              spawn(poll_slot_, [this, state = *now.second] { return poll(state); });
          });
}

// Puts the form in its starting state, for the constructor and for a change of account. It stops
// no task, so a caller with tasks running must cancel them first or they would write into the
// fresh form.
void AccountFormPage::reset_form() const {
    step_.set(is_edit() ? FormStep::Configure : FormStep::EmailEntry);
    form_.reset(blank_account_form());
    // A cancelled task never reaches its own closing call, so the busy marks for save, test and
    // detection are cleared here; otherwise the next begin() could be refused.
    form_.end_save();
    testing_.end();
    detecting_.end();
    oauth_waiting_.set(false);
    oauth_state_.set(std::nullopt);
    form_.clear_status();
    // Save needs a successful load_: editing waits for load() to give it, while a new account has
    // nothing to read and gets it at once.
    if (is_edit()) {
        load_.restart();
    } else {
        load_.succeeded();
    }
}

void AccountFormPage::mounted() {
    // load() dereferences account_id unchecked, so it may be started only when editing.
    if (is_edit()) spawn(load_slot_, [this] { return load(); });
}

// Another account on the same page: what was read or typed for the previous
// one must not be saved under this one's id.
void AccountFormPage::props_changed(const AccountFormPageProps& previous) {
    if (previous.account_id == props().account_id) return;
    for (TaskSlot* slot :
         {&load_slot_, &discover_slot_, &test_slot_, &save_slot_, &signin_slot_, &poll_slot_}) {
        slot->cancel();
    }
    reset_form();
    if (is_edit()) spawn(load_slot_, [this] { return load(); });
}

// --- edit-mode load ---

Task<void> AccountFormPage::load() const {
    const std::string id = *props().account_id;
    auto accounts = co_await account_list_.read_unannounced();
    if (!accounts) {
        fail_load(fmt::format("Could not load account: {}", accounts.error().text()));
        co_return;
    }
    for (const auto& account : *accounts) {
        if (account.id != id) continue;
        // Starting from the current values keeps the fields not set below, password and
        // manual_over_signin, as they are: empty and false after reset_form() unless changed
        // since.
        AccountFormValues read = form_.peek();
        read.name = account.name;
        read.email = account.email;
        show_servers(read, account.server);
        read.username = account.username;
        read.auth_method = account.auth_method;
        read.oauth_provider = account.oauth_provider;
        form_.reset(std::move(read));
        load_.succeeded();
        co_return;
    }
    // An id missing from the list counts as a failed load too, which keeps Save off.
    fail_load(fmt::format("Could not load account: there is no account with the id {}", id));
}

// --- address step ---

void AccountFormPage::continue_clicked() const {
    // begin() refuses a second click while a detection runs. Once it has succeeded, each way out
    // must call end(), as the empty-address return does here and discover() does when it finishes.
    if (!detecting_.begin()) return;
    std::string email = form_.peek().email;
    if (email.empty()) {
        detecting_.end();
        form_.fail("Please enter an email address");
        return;
    }
    spawn(discover_slot_, [this, email = std::move(email), display_name = form_.peek().name] {
        return discover(email, display_name);
    });
}

Task<void> AccountFormPage::discover(std::string email, std::string display_name) const {
    form_.clear_status();
    auto found = co_await server_fns::autodiscover_email(email);
    if (found) {
        // Read after the answer has arrived, so edits made to other fields during the request are
        // kept.
        AccountFormValues found_form = form_.peek();
        show_servers(found_form, found->server);
        found_form.auth_method = found->auth_method;
        found_form.oauth_provider = found->oauth_provider;
        if (found_form.username.empty()) found_form.username = email;
        if (display_name.empty()) {
            // The address as it reads now: it may have been edited meanwhile.
            const std::string& current = found_form.email;
            // The part before the @ becomes the name: an address beginning "sales@" gives "sales".
            // Without an @, find returns npos and the whole text is taken.
            found_form.name = current.substr(0, current.find('@'));
        }
        form_.update([&](AccountFormValues& v) { v = std::move(found_form); });
    } else {
        form_.fail(fmt::format("Autodiscovery failed: {}", found.error().text()));
    }
    // A failed lookup moves on as well, so that the servers can be entered by hand under the error
    // banner.
    step_.set(FormStep::Configure);
    detecting_.end();
}

void AccountFormPage::back_clicked() const {
    step_.set(FormStep::EmailEntry);
    form_.clear_status();
}

// --- connection test and save ---

void AccountFormPage::test_clicked() const {
    if (!testing_.begin()) return;
    spawn(test_slot_, [this, record = build_account_record(form_.peek())] { return test(record); });
}

Task<void> AccountFormPage::test(models::NewAccount record) const {
    form_.clear_status();
    auto outcome = co_await server_fns::test_connection(record, props().account_id);
    if (outcome) {
        form_.succeed("Connection successful!");
    } else {
        form_.fail(format_error(outcome.error().text()));
    }
    testing_.end();
}

void AccountFormPage::save_clicked() const {
    // The load is checked first, because begin_save() raises the saving mark and nothing would
    // lower it after an early return.
    if (!load_.peek().ok() || !form_.begin_save()) return;
    spawn(save_slot_, [this, record = build_account_record(form_.peek())] { return save(record); });
}

Task<void> AccountFormPage::save(models::NewAccount record) const {
    server_fns::Result<models::Account> saved;
    // The id decides between updating the stored account and creating one. props_changed() cancels
    // this task when the id changes, so props() still names the account the record was built for.
    if (is_edit()) {
        saved = co_await server_fns::update_account(*props().account_id, record);
    } else {
        saved = co_await server_fns::create_account(record);
    }
    if (!saved) {
        form_.save_failed(fmt::format("Error: {}", saved.error().text()));
        co_return;
    }
    // `saving` stays set: the page goes away.
    account_list_.refresh();
    navigator_.push(routes::Route(routes::Route::Inbox{}));
}

// --- sign-in ---

void AccountFormPage::signin_clicked() const {
    // The button is gone while a sign-in waits, but a second click can
    // arrive before that change reaches the page.
    if (oauth_waiting_.peek() || signin_slot_.running()) return;
    spawn(signin_slot_, [this, provider = form_.peek().oauth_provider.value_or(""),
                         email = form_.peek().email, display_name = form_.peek().name] {
        return start_signin(provider, email, display_name);
    });
}

Task<void> AccountFormPage::start_signin(std::string provider, std::string email,
                                         std::string display_name) const {
    form_.clear_status();
    browser_error_.set(std::nullopt);
    auto address = co_await server_fns::start_oauth_flow(provider, email, display_name);
    if (!address) {
        form_.fail(fmt::format("Failed to start sign-in: {}", address.error().text()));
        co_return;
    }
    // Checked before the address is stored or put into a script, so a rejected one is neither
    // shown nor opened.
    if (!is_web_address(*address)) {
        form_.fail("Failed to start sign-in: unexpected address");
        co_return;
    }
    // Set before the waiting flag, so a browser failure shown while waiting has its address to
    // offer.
    auth_address_.set(*address);
    if (auto state = extract_state_from_url(*address)) {
        oauth_state_.set(std::move(*state));
        // Raised before the script runs, because browser_watch_ drops an error that arrives while
        // this flag is false.
        oauth_waiting_.set(true);
    }
    // The window reports a browser that did not open (browser_watch_).
    (void)co_await eval(window_open_script(*address));
}

// Asks about one sign-in until it ends. An outcome has three cases: an error ends the wait with a
// banner, an account ends it and opens the inbox, and an empty value means no result yet, so the
// loop sleeps again.
Task<void> AccountFormPage::poll(std::string state) const {
    while (true) {
        co_await async::sleep_for(kPollInterval);
        auto outcome = co_await server_fns::check_oauth_result(state);
        if (!outcome) {
            oauth_waiting_.set(false);
            oauth_state_.set(std::nullopt);
            form_.fail(fmt::format("OAuth error: {}", outcome.error().text()));
            co_return;
        }
        if (*outcome) {
            oauth_waiting_.set(false);
            oauth_state_.set(std::nullopt);
            account_list_.refresh();
            form_.succeed(fmt::format("Account '{}' connected successfully!", (*outcome)->name));
            navigator_.push(routes::Route(routes::Route::Inbox{}));
            co_return;
        }
        // Tested after the answer is handled, so an account that came back is still used even if
        // the flag dropped during the request.
        if (!oauth_waiting_.peek()) co_return;
    }
}

// --- rendering ---

Node AccountFormPage::render() const {
    Node banner = none();
    if (const auto& status = form_.status()) {
        std::vector<Node> lines;
        // A test failure such as "Connection failed (Login)\nrefused" becomes two paragraphs, the
        // kind above the reason.
        for (auto& line : banner_lines(status->text)) {
            lines.push_back(p({cls("break-words")}, std::move(line)));
        }
        banner = div(
            {cls(status->success ? "mx-6 mt-4 px-4 py-3 text-sm text-green-700 bg-green-50 rounded"
                                 : "mx-6 mt-4 px-4 py-3 text-sm text-red-700 bg-red-50 rounded"),
             data("part", "form-status")},
            std::move(lines));
    }

    Node body = none();
    if (step_.get() == FormStep::Configure) {
        body = component<ConfigureStep>({.is_edit = is_edit(),
                                         .form = form_.get(),
                                         .oauth_waiting = oauth_waiting_.get(),
                                         .browser_error = browser_error_.get(),
                                         .auth_address = auth_address_.get(),
                                         .saving = form_.saving(),
                                         .testing = testing_.get(),
                                         .can_save = load_.get().ok(),
                                         .on_change = on_change_,
                                         .on_back = on_back_,
                                         .on_oauth = on_oauth_,
                                         .on_toggle_manual = on_toggle_manual_,
                                         .on_test = on_test_,
                                         .on_save = on_save_});
    } else {
        const AccountFormValues& form = form_.get();
        body = component<EmailEntryStep>({.email = form.email,
                                          .name = form.name,
                                          .detecting = detecting_.get(),
                                          .on_change = on_change_,
                                          .on_continue = on_continue_});
    }

    // A layout boundary, as the compose form is: a typed key lays out this page alone.
    return div({cls("flex-1 flex flex-col bg-white overflow-y-auto contain-strict")},
               div({cls("flex items-center justify-between px-6 py-4 border-b border-gray-200")},
                   h2({cls("text-lg font-semibold text-gray-800")},
                      is_edit() ? "Edit Account" : "Add Account"),
                   button({cls("text-sm text-gray-500 hover:text-gray-700"),
                           on_click([this] { navigator_.back(); })},
                          "Cancel")),
               std::move(banner), std::move(body));
}

}  // namespace tessarin::components
