/*
 * Shows the accounts, the credential and update sections, the split-pane choice and the version on
 * one page. The account list comes from two directions: the page's own resource reads it, and
 * lists read elsewhere in the window are taken over through account_list_. Both kinds of read
 * carry numbers from the same count, and newest_read_ decides which one wins. Deleting an account
 * only asks for a refresh, which leads back to a new read. The split-pane mode is applied at once
 * and stored afterwards.
 */
#include "components/settings/settings_page.h"

#include <fmt/format.h>

#include <utility>

#include "components/common/retry.h"
#include "components/settings/settings_oauth.h"
#include "components/settings/settings_updates.h"
#include "routes/route.h"
#include "server_fns/accounts.h"
#include "server_fns/app_settings.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

namespace {

// `value` is what is compared with the current mode and handed on when the user chooses; `label`
// is only shown.
struct SplitOption {
    const char* value;
    const char* label;
};
// The values must be spelled as the stored mode spells them: a mode that equals none of them
// leaves every option unselected.
constexpr SplitOption kSplitOptions[] = {
    {"off", "Off (separate page)"},
    {"horizontal", "Horizontal (top/bottom)"},
    {"vertical", "Vertical (left/right)"},
};

}  // namespace

// Sets up two reactions: the effect reads the list again on a refresh, and the watch takes over a
// newer list that was read elsewhere.
SettingsPage::SettingsPage()
    : split_pane_mode_(use_context<SplitPaneMode>()),
      account_list_(use_context<AccountListOwner>()) {
    // The first read is the resource's own.
    effect([this, first = true]() mutable {
        // Called on every run, the first included, so that the effect is tied to refreshes from
        // the start; only the reload is skipped the first time.
        account_list_.follow();
        // exchange() returns the old flag and clears it: the first run sees true and does nothing,
        // each later run sees false and reloads.
        if (!std::exchange(first, false)) accounts_.reload();
    });
    watch(
        [this] {
            // Only the read's number is watched, not the list. Zero stands for "no list yet", and
            // as newest_read_ starts at zero too, it is never taken for news.
            const auto& newest = account_list_.newest();
            return newest ? newest->read : 0;
        },
        [this](std::uint64_t read) {
            // A read started before the page's newest one is older than
            // what the page shows or waits for.
            if (read <= newest_read_) return;
            // Example: the page's own read took number 5. A list numbered 4 or 5 is ignored; one
            // numbered 6 raises this to 6 and replaces the rows.
            newest_read_ = read;
            // A number that gets this far is above zero and so came from an existing list, which
            // is why the result is dereferenced without a check.
            accounts_.take(account_list_.peek_newest()->accounts);
        });
}

// Takes the id by value, so that the coroutine owns it across the wait.
Task<void> SettingsPage::delete_account(std::string id) const {
    auto deleted = co_await server_fns::delete_account(id);
    // A failed delete says nothing; the row stays.
    if (!deleted) co_return;
    // The row is not removed by hand: the refresh has the list read again, and the row goes when
    // the new list arrives.
    account_list_.refresh();
}

Task<void> SettingsPage::store_split_pane_mode(std::string mode) const {
    // Nobody waits for the answer: the choice holds for this run either way.
    (void)co_await server_fns::set_split_pane_mode(mode);
}

Node SettingsPage::render() const {
    // The page waits for its first answer, as the frame's note above it says.
    if (accounts_.first_wait()) return none();
    // Static, so that the reference below has an empty list to point at that outlives the
    // statement.
    static const std::vector<models::Account> kNone;
    const ui::LoadStatus& load = accounts_.status();
    // An account list that did not arrive is not an empty one.
    const auto& accounts = load.error || !accounts_.value() ? kNone : *accounts_.value();

    // Both stay empty nodes while there are accounts to show. After a failed read they hold the
    // reason and the retry notice, and no rows are drawn, because `accounts` is then kNone.
    Node empty;
    Node retry;
    if (load.error) {
        empty = div({cls("text-sm text-red-600 py-4 break-words")},
                    fmt::format("Could not load accounts: {}", *load.error));
        retry = div({cls("mb-4")}, retry_notice(accounts_));
    } else if (accounts.empty()) {
        empty = div({cls("text-sm text-gray-400 py-4")}, "No accounts configured");
    }
    std::vector<Node> rows;
    for (const auto& account : accounts) {
        rows.push_back(
            div({cls("flex items-center justify-between p-3 bg-gray-50 rounded-lg"),
                 data("part", "account-row")},
                div(div({cls("font-medium text-sm text-gray-800")}, account.name),
                    div({cls("text-xs text-gray-500")}, account.email),
                    div({cls("text-xs text-gray-400 mt-0.5")},
                        fmt::format("IMAP: {} | SMTP: {}", account.server.imap_host,
                                    account.server.smtp_host))),
                div({cls("flex gap-2")},
                    link_to(Route(Route::EditAccount{.account_id = account.id}),
                            {cls("px-2 py-1 text-xs text-blue-600 hover:bg-blue-50 rounded "
                                 "transition-colors")},
                            "Edit"),
                    button({cls("px-2 py-1 text-xs text-red-600 hover:bg-red-50 rounded "
                                "transition-colors"),
                            on_click([this, id = account.id] {
                                // The id is copied into both lambdas because `account` belongs to
                                // a list that may have been replaced by the time of the click.
                                spawn([this, id] { return delete_account(id); });
                            })},
                           "Delete"))));
    }

    const std::string& mode = split_pane_mode_.stored();
    std::vector<Node> options;
    for (const auto& o : kSplitOptions) {
        options.push_back(option({option_value(o.value), selected(mode == o.value)}, o.label));
    }

    return div(
        {cls("flex-1 flex flex-col bg-white overflow-y-auto")},
        div({cls("px-6 py-4 border-b border-gray-200")},
            h2({cls("text-lg font-semibold text-gray-800")}, "Settings")),
        div({cls("p-6 max-w-2xl")},
            div({cls("mb-8")},
                div({cls("flex items-center justify-between mb-4")},
                    h3({cls("text-md font-semibold text-gray-700")}, "Email Accounts"),
                    link_to(Route(Route::NewAccount{}),
                            {cls("px-3 py-1.5 text-sm bg-blue-600 text-white rounded "
                                 "hover:bg-blue-700 transition-colors")},
                            "Add Account")),
                std::move(empty), std::move(retry), div({cls("space-y-2")}, std::move(rows))),
            component<OAuthSettings>(), component<UpdateSettingsSection>(),
            div({cls("mb-8")}, h3({cls("text-md font-semibold text-gray-700 mb-4")}, "Display"),
                div({cls("flex items-center gap-4")},
                    label({cls("text-sm text-gray-600")}, "Split pane:"),
                    select({cls("px-3 py-1.5 text-sm border border-gray-300 rounded-lg"),
                            value(mode), on_change([this](const Event& e) {
                                // The choice takes effect before the call that stores it, so the
                                // display does not wait for the server. The text is copied out of
                                // the event, which the spawned task may outlive.
                                split_pane_mode_.choose(e.value);
                                spawn([this, chosen = e.value] {
                                    return store_split_pane_mode(chosen);
                                });
                            })},
                           std::move(options)))),
            div(h3({cls("text-md font-semibold text-gray-700 mb-2")}, "About"),
                div({cls("text-sm text-gray-500")}, p(fmt::format("Tessarin v{}", kProgramVersion)),
                    p({cls("mt-1")},
                      "Built with C++ and a reactive web-view interface of its own, on "
                      "WebKitGTK.")))));
}

}  // namespace tessarin::components
