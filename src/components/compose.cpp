/*
 * Builds the form for a new email, a reply or a forward, and sends it. The first account read
 * starts the prefill, which fills the signals behind the fields; flags set by the input handlers
 * keep it from replacing what the user entered. Sending copies the fields into a message, settles
 * its account against the account list and hands it to the server function. The forward_pending_
 * signal ties the two together: send waits while it is set, so forward_prefill must clear it on
 * each way out.
 */
#include "components/compose.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "components/compose_prefill.h"
#include "server_fns/accounts.h"
#include "server_fns/emails.h"
#include "ui/html.h"
#include "ui/sleep.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr const char* kRow = "flex items-center px-4 py-2 border-b border-gray-100";
constexpr const char* kInput = "flex-1 px-2 py-1 text-sm border-none focus:outline-none";

// A reply wins when both sources are set, as it does when fetch_accounts picks the prefill;
// reply_all counts only for a reply.
std::string title_for(const ComposePageProps& p) {
    if (p.reply_to) return p.reply_all ? "Reply All" : "Reply";
    if (p.forward_from) return "Forward";
    return "New Email";
}

}  // namespace

Task<ComposePage::AccountRead> ComposePage::fetch_accounts() const {
    // Held in an optional so that the wait can end right after the call, before the coroutine
    // does. The pending count covers the account call and not the prefill.
    std::optional<BackendWait> waiting(std::in_place, reads_);
    auto accounts = co_await server_fns::list_accounts();
    waiting.reset();
    AccountRead read;
    if (accounts) {
        read.list = std::move(*accounts);
    } else {
        // A failure is returned as a value with an empty list, so that render can show the text
        // and send can ask again.
        read.error = accounts.error().text();
    }
    const Accounts& list = read.list;
    // The prefill starts once, with the account list the page shows.
    if (!prefill_started_) {
        // Set even when the read failed or there is nothing to prefill, so a repeated call cannot
        // fill the form a second time.
        prefill_started_ = true;
        const auto& p = props();
        if (p.account_id && p.reply_to) {
            if (auto id = routes::parse_id(*p.reply_to)) {
                // The prefill takes its arguments by value: its coroutine frame holds its own
                // copies and does not depend on this lambda's captures.
                spawn([this, account = *p.account_id, id = *id, all = p.reply_all, list] {
                    return reply_prefill(account, id, all, list);
                });
            }
        } else if (p.account_id && p.forward_from) {
            if (auto id = routes::parse_id(*p.forward_from)) {
                // Raised before the spawn, so a send waits no matter when the task gets to run. An
                // id that does not parse leaves it down.
                forward_pending_.set(true);
                spawn([this, account = *p.account_id, id = *id] {
                    return forward_prefill(account, id);
                });
            }
        }
    }
    co_return read;
}

// The list read again by send replaces the first one, error included. Both the page and
// account_for go through here, so they agree on the accounts.
const ComposePage::AccountRead& ComposePage::account_read() const {
    const auto& again = reread_.get();
    return again ? *again : accounts_.value();
}

// Fills the reply once the source message has arrived; if it cannot be read, the form stays as it
// is. The edited flags are tested after the wait, so a field the user changed in the meantime is
// kept while the others are still filled.
Task<void> ComposePage::reply_prefill(std::string account_id, std::int64_t id, bool reply_all,
                                      Accounts accounts) const {
    auto source = co_await server_fns::get_email(account_id, id);
    if (!source) co_return;
    auto recipients = reply_recipients(*source, reply_all, accounts, account_id);
    if (!edited_to_) to_.set(recipients.to);
    if (recipients.cc) {
        if (!edited_cc_) cc_.set(*recipients.cc);
        // Opens the CC row even when the user's own CC text was kept.
        show_cc_.set(true);
    }
    if (!edited_subject_) subject_.set(reply_subject(source->subject));
    if (!edited_body_) body_.set(reply_body(*source));
    in_reply_to_.set(source->message_id);
    if (!edited_from_) from_.set(account_id);
}

Task<void> ComposePage::forward_prefill(std::string account_id, std::int64_t id) const {
    auto source = co_await server_fns::get_email(account_id, id);
    if (!source) {
        // Cleared on failure too, because send polls this flag and would otherwise wait forever.
        forward_pending_.set(false);
        co_return;
    }
    if (!edited_subject_) subject_.set(forward_subject(source->subject));
    if (!edited_body_) body_.set(forward_body(*source));
    if (!edited_from_) from_.set(account_id);

    auto list = co_await server_fns::list_attachments(account_id, id);
    if (!list) {
        forward_pending_.set(false);
        co_return;
    }
    std::vector<models::ComposeAttachment> collected;
    for (const auto& meta : *list) {
        auto data = co_await server_fns::get_attachment_with_data(account_id, meta.id);
        if (!data) continue;
        collected.push_back({.filename = std::move(data->filename),
                             .content_type = std::move(data->content_type),
                             .content_base64 = std::move(data->content_base64)});
    }
    // Published in one step before the flag drops, so a waiting send finds everything that was
    // collected.
    if (!collected.empty()) attachments_.set(std::move(collected));
    forward_pending_.set(false);
}

std::string ComposePage::sending_account() const { return account_for(from_.peek()); }

// Returns the chosen id if the list has it, else the first account's: with accounts "a" and "b",
// "b" stays "b", while "c" or an empty choice becomes "a". An empty list gives an empty id, which
// send treats as an error.
std::string ComposePage::account_for(const std::string& chosen) const {
    const Accounts& list = account_read().list;
    for (const auto& a : list) {
        if (a.id == chosen) return chosen;
    }
    return list.empty() ? std::string() : list.front().id;
}

// Copies the fields without subscribing. The account id is taken as chosen and may be empty or
// unknown; send must pass it through account_for before it goes out.
models::ComposeEmail ComposePage::record() const {
    return {.account_id = from_.peek(),
            .to = split_recipients(to_.peek()),
            .cc = split_recipients(cc_.peek()),
            .bcc = split_recipients(bcc_.peek()),
            .subject = subject_.peek(),
            .body = body_.peek(),
            .in_reply_to = in_reply_to_.peek(),
            .attachments = attachments_.peek()};
}

void ComposePage::start_send() const {
    // The page disables the button, but a second click can arrive before
    // that change reaches it: one send at a time.
    if (sending_.peek()) return;
    // Set before the spawn, so the check above already stops a click that comes before the task
    // has run.
    sending_.set(true);
    spawn([this] { return send(); });
}

Task<void> ComposePage::send() const {
    // Without a pending forward the message is taken at once, so edits made during the later waits
    // do not change what is sent. With one, it is taken after the wait, so that it includes the
    // prefilled text and the attachments.
    std::optional<models::ComposeEmail> message;
    if (!forward_pending_.peek()) message = record();
    while (forward_pending_.peek()) co_await sleep_for(std::chrono::milliseconds(50));
    if (!message) message = record();
    if (account_read().error) {
        // Without the list the chosen account cannot be told from an unknown one.
        auto again = co_await server_fns::list_accounts();
        // Stored on success and failure alike, so the error shown on the page follows the newest
        // read.
        reread_.set(again ? AccountRead{.list = std::move(*again)}
                          : AccountRead{.error = again.error().text()});
        if (!again) {
            sending_.set(false);
            co_return;
        }
    }
    // The account chosen when the message was taken, when it exists; else
    // the one the page shows.
    message->account_id = account_for(message->account_id);
    if (message->account_id.empty()) {
        // The text must start with "Error", since render chooses the red style by that prefix.
        status_.set("Error: No account to send from");
        sending_.set(false);
        co_return;
    }
    auto sent = co_await server_fns::send_email(*message);
    if (sent) {
        // The sending flag stays set after a success, so start_send returns early and the same
        // message is not sent twice. The failure branches clear it to allow another try.
        status_.set("Email sent!");
        if (nav_) nav_->back();
    } else {
        status_.set(fmt::format("Error: {}", sent.error().text()));
        sending_.set(false);
    }
}

Node ComposePage::field_row(const char* label, Node control) const {
    return div({cls(kRow)}, span({cls("w-16 text-sm text-gray-500")}, label), std::move(control));
}

// The listener keeps a reference to the edited flag, so the caller must pass one that outlives the
// node, such as a member of the page; a local would dangle. The field is captured by copy.
Node ComposePage::text_input(const Signal<std::string>& field, bool& edited, std::string hint,
                             std::optional<Node> after) const {
    (void)after;
    return input({type("text"), cls(kInput), placeholder(std::move(hint)), value(field.get()),
                  on_input([field, &edited](const Event& e) {
                      edited = true;
                      field.set(e.value);
                  })});
}

Node ComposePage::attachment_band() const {
    const auto& list = attachments_.get();
    if (list.empty()) return {};
    std::vector<Node> chips;
    for (std::size_t k = 0; k < list.size(); ++k) {
        chips.push_back(
            span({cls("inline-flex items-center gap-1 px-2 py-1 text-xs bg-white border "
                      "border-gray-200 rounded"),
                  data("part", "attachment")},
                 fmt::format("📎 {}", list[k].filename),
                 button({cls("ml-1 text-gray-400 hover:text-red-500"), on_click([this, k] {
                             attachments_.update([k](std::vector<models::ComposeAttachment>& l) {
                                 // A click can arrive after the list has shrunk. With two
                                 // attachments, a second click on the last chip still carries k =
                                 // 1 while the size is 1, and erasing there would be undefined.
                                 if (k < l.size()) l.erase(l.begin() + static_cast<long>(k));
                             });
                         })},
                        "✕"))
                .keyed(std::to_string(k)));
    }
    return div({cls("px-4 py-2 border-b border-gray-100 bg-gray-50")},
               div({cls("flex flex-wrap gap-2")}, std::move(chips)));
}

Node ComposePage::render() const {
    const AccountRead& read = account_read();
    const Accounts& accounts = read.list;
    const bool sending = sending_.get();
    const auto& status = status_.get();

    Node status_line;
    if (status) {
        status_line =
            div({cls(status->starts_with("Error") ? "px-4 py-2 text-sm text-red-600 bg-red-50"
                                                  : "px-4 py-2 text-sm text-green-600 bg-green-50"),
                 data("part", "send-status")},
                *status);
    }

    Node accounts_error;
    if (read.error) {
        accounts_error = div({cls("px-4 py-2 text-sm text-red-600 bg-red-50 break-words")},
                             fmt::format("Could not load accounts: {}", *read.error));
    }

    Node from_row;
    // With fewer than two accounts there is nothing to choose, and account_for settles the sender
    // without this row.
    if (accounts.size() >= 2) {
        // Read just to subscribe the render: sending_account only peeks, so without this a new
        // choice would not redraw the row.
        from_.get();
        const std::string chosen = sending_account();
        std::vector<Node> options;
        for (const auto& a : accounts) {
            options.push_back(option({option_value(a.id), selected(a.id == chosen)},
                                     fmt::format("{} <{}>", a.name, a.email)));
        }
        from_row = field_row(
            "From:",
            select({cls("flex-1 px-2 py-1 text-sm border-none focus:outline-none bg-transparent"),
                    value(chosen), on_change([this](const Event& e) {
                        edited_from_ = true;
                        from_.set(e.value);
                    })},
                   std::move(options)));
    }

    const bool show_cc = show_cc_.get();
    Node to_row = div({cls(kRow)}, span({cls("w-16 text-sm text-gray-500")}, "To:"),
                      text_input(to_, edited_to_, "recipient@example.com"),
                      show_cc ? Node()
                              : button({cls("text-xs text-blue-500 hover:text-blue-700"),
                                        on_click([this] { show_cc_.set(true); })},
                                       "CC/BCC"));
    Node cc_rows;
    if (show_cc) {
        cc_rows = fragment(field_row("CC:", text_input(cc_, edited_cc_, "cc@example.com")),
                           field_row("BCC:", text_input(bcc_, edited_bcc_, "bcc@example.com")));
    }

    // Parts that are not needed are passed as empty nodes rather than left out, so the children
    // keep the same keys and order in every render.
    return div(
        {cls("flex-1 flex flex-col bg-white")},
        div({cls("flex items-center justify-between px-4 py-3 border-b border-gray-200")},
            h2({cls("text-lg font-semibold text-gray-800")}, title_for(props())),
            div({cls("flex gap-2")},
                button({cls("px-3 py-1.5 text-sm text-gray-600 hover:bg-gray-100 rounded "
                            "transition-colors"),
                        on_click([this] {
                            if (nav_) nav_->back();
                        })},
                       "Cancel"),
                button({cls("px-4 py-1.5 text-sm bg-blue-600 text-white rounded hover:bg-blue-700 "
                            "transition-colors disabled:opacity-50"),
                        disabled(sending), on_click([this] { start_send(); })},
                       sending ? "Sending..." : "Send")))
            .keyed("header"),
        std::move(accounts_error).keyed("accounts-error"), std::move(status_line).keyed("status"),
        // A layout boundary: without it each key in a field lays the page out
        // again from the window down, and the frame's flex rows lay this
        // whole form out again with it.
        div({cls("flex-1 flex flex-col overflow-y-auto contain-strict"),
             data("part", "compose-fields")},
            std::move(from_row).keyed("from"), std::move(to_row).keyed("to"),
            std::move(cc_rows).keyed("cc"),
            field_row("Subject:", text_input(subject_, edited_subject_, "Subject"))
                .keyed("subject"),
            attachment_band().keyed("attachments"),
            textarea({cls("flex-1 px-4 py-3 text-sm resize-none focus:outline-none"),
                      placeholder("Write your email..."), value(body_.get()),
                      on_input([this](const Event& e) {
                          // Keeps a prefill that answers later from replacing the typed body.
                          edited_body_ = true;
                          body_.set(e.value);
                      })})
                .keyed("body"))
            .keyed("form"));
}

}  // namespace tessarin::components
