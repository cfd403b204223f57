/*
 * Runs the compose page, from the account read through the prefill and the user's edits to the
 * send and the leaving of the page. fetch_accounts() reads the accounts and starts the reply or
 * forward prefill, which writes into form_ while the page is already usable. render() draws from
 * form_ and account_read(), and its handlers write edits back to the form. start_send() opens the
 * form's save before send() runs, and each way out of send() closes it again. Text the program
 * fills in is also kept in untouched_, so that leaving can tell it from the user's own.
 */
#include "components/compose/compose.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "async/sleep.h"
#include "components/common/account_list.h"
#include "components/common/still_waiting.h"
#include "components/compose/compose_attachments.h"
#include "components/compose/compose_prefill.h"
#include "server_fns/accounts.h"
#include "server_fns/emails.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// Shared by field_row() and the To row, which render() builds by hand because it has a third
// child, the CC/BCC button.
constexpr const char* kRow = "flex items-center px-4 py-2 border-b border-gray-100";
constexpr const char* kInput = "flex-1 px-2 py-1 text-sm border-none focus:outline-none";

// A reply wins over a forward when both ids are given, the same order in which fetch_accounts()
// picks the prefill. reply_all counts only together with reply_to.
std::string title_for(const ComposePageProps& p) {
    if (p.reply_to) return p.reply_all ? "Reply All" : "Reply";
    if (p.forward_from) return "Forward";
    return "New Email";
}

Node field_row(const char* label, Node control) {
    return div({cls(kRow)}, span({cls("w-16 text-sm text-gray-500")}, label), std::move(control));
}

// The handler captures on_text by value, since it runs long after this call and its reference
// parameter are gone.
Node text_input(const std::string& text, std::string hint, const Callback<std::string>& on_text) {
    return input({type("text"), cls(kInput), placeholder(std::move(hint)), value(text),
                  on_input([on_text](const Event& e) { on_text(e.value); })});
}

}  // namespace

// Fills either the list or the error, so an empty list without an error means that there are no
// accounts. It is used for the first read, for try-again and by send().
Task<ComposePage::AccountRead> ComposePage::read_accounts() const {
    auto accounts = co_await account_list_.read();
    AccountRead read;
    if (accounts) {
        read.list = std::move(*accounts);
    } else {
        read.error = accounts.error().text();
    }
    co_return read;
}

Task<ComposePage::AccountRead> ComposePage::fetch_accounts() const {
    AccountRead read = co_await read_accounts();
    // The first answer goes through retried_ as well, because account_read() gets its value from
    // there and not from accounts_ alone.
    retried_.answered(read);
    const Accounts& list = read.list;
    // The prefill starts once, with the account list the page shows.
    if (!prefill_started_) {
        // Set before anything is spawned, so that a further run of this fetch cannot prefill the
        // form a second time.
        prefill_started_ = true;
        const auto& p = props();
        if (p.account_id && p.reply_to) {
            // An id that does not parse starts no prefill, and the page opens with its fields
            // empty.
            if (auto id = routes::parse_id(*p.reply_to)) {
                // The list is copied into the task: reply_prefill() goes on after this coroutine
                // has ended and its local read is gone.
                spawn([this, account = *p.account_id, id = *id, all = p.reply_all, list] {
                    return reply_prefill(account, id, all, list);
                });
            }
        } else if (p.account_id && p.forward_from) {
            if (auto id = routes::parse_id(*p.forward_from)) {
                // Raised before the task is spawned, so that a send clicked before the message has
                // arrived already finds it set and waits.
                forward_pending_.set(true);
                spawn([this, account = *p.account_id, id = *id] {
                    return forward_prefill(account, id);
                });
            }
        }
    }
    co_return read;
}

const ComposePage::AccountRead& ComposePage::account_read() const {
    return retried_.value(accounts_);
}

// Fills the form from the message answered. The parameters are taken by value because the
// coroutine uses them after its co_await. When the message cannot be fetched the form stays as it
// is, and the user can still write.
Task<void> ComposePage::reply_prefill(std::string account_id, std::int64_t id, bool reply_all,
                                      Accounts accounts) const {
    auto source = co_await server_fns::get_email(account_id, id);
    if (!source) co_return;
    auto recipients = reply_recipients(*source, reply_all, accounts, account_id);
    prefill_text(&ComposeFields::to, recipients.to);
    // Without CC recipients the CC and BCC rows stay hidden; with them the rows are opened, so
    // that the user sees who else gets the reply.
    if (recipients.cc) {
        prefill_text(&ComposeFields::cc, *recipients.cc);
        show_cc_.set(true);
    }
    prefill_text(&ComposeFields::subject, reply_subject(source->subject));
    prefill_text(&ComposeFields::body, reply_body(*source));
    // Set outright and not as a prefill, because no input on the page edits it.
    form_.set(&ComposeFields::in_reply_to, source->message_id);
    form_.prefill(&ComposeFields::from, account_id);
}

// Fills in the text first and the attachments after it, so the user can write while the files
// load. Each way out must clear forward_pending_, as send() loops until it is false.
Task<void> ComposePage::forward_prefill(std::string account_id, std::int64_t id) const {
    auto source = co_await server_fns::get_email(account_id, id);
    if (!source) {
        forward_pending_.set(false);
        co_return;
    }
    prefill_text(&ComposeFields::subject, forward_subject(source->subject));
    prefill_text(&ComposeFields::body, forward_body(*source));
    form_.prefill(&ComposeFields::from, account_id);

    auto list = co_await server_fns::list_attachments(account_id, id);
    if (!list) {
        forward_pending_.set(false);
        co_return;
    }
    // Fetched one after the other and put in the form together at the end. One that fails is
    // passed over, and the others are still attached.
    std::vector<models::ComposeAttachment> collected;
    for (const auto& meta : *list) {
        auto data = co_await server_fns::get_attachment_with_data(account_id, meta.id);
        if (!data) continue;
        collected.push_back({.filename = std::move(data->filename),
                             .content_type = std::move(data->content_type),
                             .content_base64 = std::move(data->content_base64)});
    }
    if (!collected.empty()) form_.set(&ComposeFields::attachments, std::move(collected));
    forward_pending_.set(false);
}

// untouched_ takes the program's text even where the form keeps the user's. If the user typed "Hi"
// in the body before the quoted message arrived, the form holds "Hi" and untouched_ the quote, so
// holds_typed_text() sees a difference. The copy comes first because the next line moves the text
// away.
void ComposePage::prefill_text(std::string ComposeFields::*field, std::string text) const {
    untouched_.*field = text;
    form_.prefill(field, std::move(text));
}

// Compares with the text filled in, not with empty: an untouched reply may be left without a
// question, while a prefilled subject the user has cleared counts as changed. The sending account
// and the attachments are not compared.
bool ComposePage::holds_typed_text() const {
    const ComposeFields& f = form_.peek();
    return f.to != untouched_.to || f.cc != untouched_.cc || f.bcc != untouched_.bcc ||
           f.subject != untouched_.subject || f.body != untouched_.body;
}

// leaving_ must be set before the navigator is called, since the hold on leaving reads it and
// would otherwise ask about text just sent or cancelled. Clearing asking_ closes a question still
// open when a send finishes.
void ComposePage::leave() const {
    leaving_ = true;
    asking_.set(false);
    // A click elsewhere during the send asked to go there.
    if (nav_ && !nav_->go_on()) nav_->back();
}

// Gives up the navigation that was held and puts the focus back in the field last used, if there
// was one.
void ComposePage::keep_writing() const {
    asking_.set(false);
    if (nav_) nav_->stay();
    if (last_field_) last_field_.focus();
}

// Goes on to the place the user had asked for. Unlike leave() it has no way back to fall back on,
// as the question comes up only when a navigation was held.
void ComposePage::discard() const {
    leaving_ = true;
    asking_.set(false);
    if (nav_) nav_->go_on();
}

std::string ComposePage::sending_account() const {
    const std::string& chosen = form_.peek().from;
    return account_for(chosen).value_or(chosen);
}

// Three results: the id to use, an empty string when nothing was chosen and there are no accounts,
// and nullopt when the chosen id is not in the list. With accounts a and b, "" gives a, "b" gives
// b and "c" gives nullopt.
std::optional<std::string> ComposePage::account_for(const std::string& chosen) const {
    const Accounts& list = account_read().list;
    if (chosen.empty()) return list.empty() ? std::string() : list.front().id;
    for (const auto& a : list) {
        if (a.id == chosen) return chosen;
    }
    return std::nullopt;
}

models::ComposeEmail ComposePage::record() const {
    const ComposeFields& f = form_.peek();
    return {.account_id = f.from,
            .to = split_recipients(f.to),
            .cc = split_recipients(f.cc),
            .bcc = split_recipients(f.bcc),
            .subject = f.subject,
            .body = f.body,
            .in_reply_to = f.in_reply_to,
            .attachments = f.attachments};
}

// begin_save() decides whether a send may start; when it refuses, a second click spawns nothing.
void ComposePage::start_send() const {
    if (form_.begin_save()) spawn([this] { return send(); });
}

Task<void> ComposePage::send() const {
    std::optional<models::ComposeEmail> message;
    // Taken at once when no forward is loading, so that edits made during the waits below do not
    // change what is sent. During a forward it is taken after the wait, with the attachments in
    // it.
    if (!forward_pending_.peek()) message = record();
    while (forward_pending_.peek()) co_await async::sleep_for(std::chrono::milliseconds(50));
    if (!message) message = record();
    // Only a failed read is repeated here; a list that was read is used as it stands.
    if (account_read().error) {
        // Without the list the chosen account cannot be told from an unknown one.
        co_await retried_.run([this] { return read_accounts(); });
        if (account_read().error) {
            // Ends the save without a status text, because render() already shows the read's error
            // in its own line.
            form_.end_save();
            co_return;
        }
    }
    // The account chosen when the message was taken. One that is not in the
    // list sends nothing: another account's identity is never put in its place.
    auto from = account_for(message->account_id);
    if (!from) {
        form_.save_failed("Error: Account not found");
        co_return;
    }
    message->account_id = std::move(*from);
    // Reached when nothing was chosen and the list is empty, the one case in which account_for()
    // gives an empty id.
    if (message->account_id.empty()) {
        form_.save_failed("Error: No account to send from");
        co_return;
    }
    auto sent = co_await server_fns::send_email(*message);
    if (sent) {
        form_.succeed("Email sent!");
        leave();
    } else {
        // The page stays open with the form as it was, so the user can send again.
        form_.save_failed(fmt::format("Error: {}", sent.error().text()));
    }
}

Node ComposePage::render() const {
    const AccountRead& read = account_read();
    const Accounts& accounts = read.list;
    const bool sending = form_.saving();
    const auto& status = form_.status();
    const ComposeFields& fields = form_.get();

    Node status_line;
    if (status) {
        status_line = div({cls(status->success ? "px-4 py-2 text-sm text-green-600 bg-green-50"
                                               : "px-4 py-2 text-sm text-red-600 bg-red-50"),
                           data("part", "send-status")},
                          status->text);
    }

    Node accounts_error;
    if (read.error) {
        accounts_error = div({cls("px-4 py-2 text-sm text-red-600 bg-red-50 break-words"),
                              data("part", "accounts-error")},
                             fmt::format("Could not load accounts: {}", *read.error),
                             retry_notice(retried_.state, try_again_));
    }

    Node from_row;
    // Asked only when there are accounts: against an empty list, after a failed read for example,
    // any chosen account would look unknown.
    const bool unknown = !accounts.empty() && !account_for(fields.from);
    // An account that is not in the list is shown as such, so that the user
    // sees why nothing is sent and can choose one of the list.
    if (accounts.size() >= 2 || unknown) {
        const std::string chosen = sending_account();
        std::vector<Node> options;
        // Gives the select an option that matches its value. With accounts a and b and c chosen,
        // it lists "Account not found (c)", then a and b.
        if (unknown) {
            options.push_back(option({option_value(chosen), selected(true)},
                                     fmt::format("Account not found ({})", chosen)));
        }
        for (const auto& a : accounts) {
            options.push_back(option({option_value(a.id), selected(a.id == chosen)},
                                     fmt::format("{} <{}>", a.name, a.email)));
        }
        from_row = field_row(
            "From:",
            select({cls("flex-1 px-2 py-1 text-sm border-none focus:outline-none bg-transparent"),
                    value(chosen), on_change([this](const Event& e) {
                        form_.edit(&ComposeFields::from, e.value);
                    })},
                   std::move(options)));
    }

    const bool show_cc = show_cc_.get();
    Node to_row = div({cls(kRow)}, span({cls("w-16 text-sm text-gray-500")}, "To:"),
                      text_input(fields.to, "recipient@example.com", set_to_),
                      show_cc ? Node()
                              : button({cls("text-xs text-blue-500 hover:text-blue-700"),
                                        on_click([this] { show_cc_.set(true); })},
                                       "CC/BCC"));
    Node cc_rows;
    if (show_cc) {
        cc_rows = fragment(field_row("CC:", text_input(fields.cc, "cc@example.com", set_cc_)),
                           field_row("BCC:", text_input(fields.bcc, "bcc@example.com", set_bcc_)));
    }

    Node still_sending;
    if (sending) {
        still_sending = component<StillWaiting>(
            {.text = "Still waiting for the mail back end to send the message...",
             .classes = "block px-4 py-2 text-sm text-gray-600 bg-gray-50"});
    }

    // The band gets the file names alone, in the order of the form's list, since
    // remove_attachment_ removes by position.
    std::vector<std::string> attached;
    for (const auto& a : fields.attachments) attached.push_back(a.filename);

    return div(
        {cls("flex-1 flex flex-col bg-white")},
        div({cls("flex items-center justify-between px-4 py-3 border-b border-gray-200")},
            h2({cls("text-lg font-semibold text-gray-800")}, title_for(props())),
            div({cls("flex gap-2")},
                button({cls("px-3 py-1.5 text-sm text-gray-600 hover:bg-gray-100 rounded "
                            "transition-colors"),
                        on_click([this] {
                            // Drops a navigation still held, so that leave() goes back instead of
                            // on to that place. Cancel does not ask, even with text written.
                            if (nav_) nav_->stay();
                            leave();
                        })},
                       "Cancel"),
                button({cls("px-4 py-1.5 text-sm bg-blue-600 text-white rounded hover:bg-blue-700 "
                            "transition-colors disabled:opacity-50"),
                        disabled(sending), on_click([this] { start_send(); })},
                       sending ? "Sending..." : "Send")))
            .keyed("header"),
        std::move(accounts_error).keyed("accounts-error"), std::move(status_line).keyed("status"),
        std::move(still_sending).keyed("still-sending"),
        // A layout boundary: without it each key in a field lays the page out
        // again from the window down, and the frame's flex rows lay this
        // whole form out again with it.
        div({cls("flex-1 flex flex-col overflow-y-auto contain-strict"),
             data("part", "compose-fields"),
             on_focusin([this](const Event& e) { last_field_ = e.target; })},
            std::move(from_row).keyed("from"), std::move(to_row).keyed("to"),
            std::move(cc_rows).keyed("cc"),
            field_row("Subject:", text_input(fields.subject, "Subject", set_subject_))
                .keyed("subject"),
            component<ComposeAttachments>(
                {.filenames = std::move(attached), .on_remove = remove_attachment_})
                .keyed("attachments"),
            // A text field that is a flex item gets no layout boundary of
            // its own from WebKit, so each key would lay out the whole form
            // with the body in it; sized by the form alone, a key lays out
            // the body only.
            textarea(
                {cls("flex-1 px-4 py-3 text-sm resize-none focus:outline-none contain-strict"),
                 placeholder("Write your email..."), value(fields.body),
                 on_input([this](const Event& e) { form_.edit(&ComposeFields::body, e.value); })})
                .keyed("body"))
            .keyed("form"),
        leave_question().keyed("leave-question"));
}

// Shown while asking_ is set, which the hold on leaving does when typed text would be lost.
// Preventing the default of mousedown keeps a click on the backdrop from moving the focus. The
// focus starts on "Keep writing", so that Enter does not discard the message.
Node ComposePage::leave_question() const {
    if (!asking_.get()) return none();
    // Modal: the backdrop takes the pointer, so the question is answered
    // before anything else is done; Escape is the safe answer.
    return div(
        {cls("leave-backdrop"), data("part", "leave-question"),
         on_mousedown([] {}, {.prevent_default = true}), on_window_keydown([this](const Event& e) {
             if (e.key == "Escape") keep_writing();
         })},
        div({cls("leave-dialog"), role("dialog"), attr("aria-modal", "true"),
             attr("aria-labelledby", "leave-question-title")},
            h3({id("leave-question-title"), cls("text-lg font-semibold text-gray-800")},
               "Discard this message?"),
            p({cls("mt-2 text-sm text-gray-600")}, "What you have written has not been sent."),
            div({cls("leave-dialog-buttons")},
                button({cls("px-3 py-1.5 text-sm text-red-600 hover:bg-red-50 rounded "
                            "transition-colors"),
                        on_click([this] { discard(); })},
                       "Discard"),
                button({cls("px-4 py-1.5 text-sm bg-blue-600 text-white rounded hover:bg-blue-700 "
                            "transition-colors"),
                        on_mounted([](const ElementRef& r) { r.focus(); }),
                        on_click([this] { keep_writing(); })},
                       "Keep writing"))));
}

}  // namespace tessarin::components
