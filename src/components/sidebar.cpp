/*
 * Loads the account list and draws the left column from it. The loader fills accounts_, and
 * render() turns that answer into an error text or one AccountSection per account. The sections
 * sit in one scrolling area whose state the constructor provides as context; its height is
 * measured on mounting and again when its layout value changes, both through measure_slot_.
 */
#include "components/sidebar.h"

#include <vector>

#include "components/account_section.h"
#include "routes/route.h"
#include "server_fns/account_handover.h"
#include "server_fns/accounts.h"
#include "text/utf8.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

// The heading shows a line of the name; the rest of a long one is cut.
constexpr std::size_t kShownNameBytes = 200;

using namespace tessarin::ui;
using routes::Route;

// The loader uses accounts_refresh_ and reads_, which the class declares ahead of accounts_, so
// both are built before it can run. Keep that order when adding members.
Sidebar::Sidebar()
    : accounts_refresh_(use_context<AccountsRefresh>()),
      accounts_(use_server_data(
          [this]() -> Task<Accounts> {
              accounts_refresh_.get();  // read first: its changes make the list load again
              // Lives in the coroutine, so it spans the whole wait for the list and ends with it,
              // also when the call throws.
              BackendWait waiting(reads_);
              co_return co_await server_fns::list_accounts();
          },
          [](const Accounts& accounts) { return server_fns::encode_account_list(accounts); })) {
    provide_context(tree_scroll_);
    // The area's height is asked again whenever its content changed: when
    // it was first mounted the window may not have had its final size.
    watch([this] { return tree_scroll_.layout.get(); },
          [this](std::uint64_t) {
              spawn(measure_slot_, [this] { return tree_scroll_.scroll.measure(); });
          });
}

Node Sidebar::render() const {
    // A named empty list lets `accounts` be a reference in both cases: a failed read then looks
    // like no accounts, without copying a list that did arrive.
    static const std::vector<models::Account> kNone;
    const auto& answer = accounts_.value();
    const auto& accounts = answer ? *answer : kNone;

    std::optional<Node> compose;
    if (!accounts.empty()) {
        compose = div({cls("p-3")},
                      link_to(Route(Route::Compose{}),
                              {cls("block w-full px-4 py-2 bg-blue-600 text-white text-center "
                                   "rounded-lg hover:bg-blue-700 transition-colors")},
                              "Compose"));
    }
    std::vector<Node> sections;
    // After a failed read this text is the only entry in the middle area: with no accounts there
    // is no "Compose" and the loop below adds nothing. The title and the bottom links stay.
    if (!answer) {
        sections.push_back(
            div({cls("px-4 py-3 text-sm text-red-600")}, p("Could not reach the mail back end"),
                p({cls("mt-1 text-xs text-gray-500 break-words")}, answer.error().text())));
    }
    for (std::size_t n = 0; n < accounts.size(); ++n) {
        // Lines go between sections only: three accounts get two.
        if (n > 0) sections.push_back(div({cls("mx-3 border-t border-gray-200")}));
        sections.push_back(component<AccountSection>(
            {.account_id = accounts[n].id,
             .account_name = text::cut_for_display(accounts[n].name, kShownNameBytes)}));
    }
    const char* bottom_link = "block px-3 py-1.5 text-sm text-gray-600 hover:bg-gray-100 rounded";
    return aside({cls("flex-1 bg-white flex flex-col h-full")},
                 div({cls("p-4 border-b border-gray-200")},
                     h1({cls("text-lg font-bold text-gray-800")}, "Tessarin")),
                 std::move(compose),
                 div({cls("flex-1 overflow-y-auto"), on_mounted([this](const ElementRef& r) {
                          // The scroll state must get the element before measure() is started for
                          // it.
                          tree_scroll_.scroll.mounted(r);
                          spawn(measure_slot_, [this] { return tree_scroll_.scroll.measure(); });
                      }),
                      on_scroll([this](const Event& e) { tree_scroll_.scroll.on_scroll(e); },
                                {.coalesce = true})},
                     std::move(sections)),
                 div({cls("mt-auto p-3 border-t border-gray-200 space-y-1")},
                     link_to(Route(Route::NewAccount{}), {cls(bottom_link)}, "Add Account"),
                     link_to(Route(Route::Settings{}), {cls(bottom_link)}, "Settings")));
}

}  // namespace tessarin::components
