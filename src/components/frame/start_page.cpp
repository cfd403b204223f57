/*
 * Picks one of three centred blocks from the state of the account list: a failed read with its
 * retry notice, a hint for a list with entries, or a welcome for an empty one. The constructor
 * wires both the first read and the repeat behind try_again_, and both go through owner_. render()
 * then asks retried_ which result to draw.
 */
#include "components/frame/start_page.h"

#include "components/common/account_list.h"
#include "routes/route.h"
#include "server_fns/account_handover.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

// The header declares owner_ and retried_ before accounts_, so both are built by the time the read
// callback, which uses them through this, is handed over; keep that order.
StartPage::StartPage()
    : accounts_(use_server_data(
          [this] { return owner_.read(retried_); },
          [](const Accounts& accounts) { return server_fns::encode_account_list(accounts); })),
      try_again_([this] {
          // When begin() refuses, no read is spawned.
          if (!retried_.begin()) return;
          spawn(retried_.slot, [this] { return retried_.run([this] { return owner_.read(); }); });
      }) {}

Node StartPage::render() const {
    const auto& accounts = retried_.value(accounts_);
    // The welcome is for a real empty list: a user whose accounts exist must
    // not be sent to add them again because the back end is away.
    if (!accounts) {
        return div(
            {cls("flex-1 flex items-center justify-center text-gray-500")},
            div({cls("text-center max-w-lg px-4")},
                p({cls("text-xl mb-2")}, backend_failure_heading(accounts.error())),
                p({cls("text-sm break-words")}, accounts.error().text()),
                div({cls("flex justify-center mt-2")}, retry_notice(retried_.state, try_again_))));
    }
    // Dereferencing is valid here because the failure branch above has returned.
    if (!accounts->empty()) {
        return div(
            {cls("flex-1 flex items-center justify-center text-gray-500")},
            div({cls("text-center")}, p({cls("text-xl mb-2")}, "Select a folder to view emails"),
                p({cls("text-sm")}, "Choose a folder from the sidebar to get started")));
    }
    return div({cls("flex-1 flex items-center justify-center text-gray-500")},
               div({cls("text-center")}, p({cls("text-xl mb-4")}, "Welcome to Tessarin"),
                   p({cls("text-sm mb-4")}, "Add an email account to get started"),
                   link_to(Route(Route::NewAccount{}),
                           {cls("px-4 py-2 bg-blue-600 text-white rounded hover:bg-blue-700")},
                           "Add Account")));
}

}  // namespace tessarin::components
