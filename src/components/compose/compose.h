#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/form.h"
#include "components/common/retry.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/router.h"
#include "ui/engine/server_data.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct ComposePageProps {
    std::optional<std::string> account_id;  // also the preselected sending account
    std::optional<std::string> reply_to;    // id of the message answered
    std::optional<std::string> forward_from;
    bool reply_all = false;

    bool operator==(const ComposePageProps&) const = default;
};

// The message as the compose page holds it: the recipients as typed, the
// sending account as chosen.
struct ComposeFields {
    std::string from;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
    std::optional<std::string> in_reply_to;
    std::vector<models::ComposeAttachment> attachments;

    bool operator==(const ComposeFields&) const = default;
};

// Writing a new message, a reply, a reply to all or a forward.
class ComposePage : public ui::Component<ComposePageProps> {
public:
    ui::Node render() const override;

private:
    using Accounts = std::vector<models::Account>;
    // The account list as last read, or why it could not be read.
    struct AccountRead {
        Accounts list;
        std::optional<std::string> error;
        explicit operator bool() const { return !error; }
        bool operator==(const AccountRead&) const = default;
    };

    ui::Task<AccountRead> fetch_accounts() const;
    ui::Task<AccountRead> read_accounts() const;
    const AccountRead& account_read() const;
    ui::Task<void> reply_prefill(std::string account_id, std::int64_t id, bool reply_all,
                                 Accounts accounts) const;
    ui::Task<void> forward_prefill(std::string account_id, std::int64_t id) const;
    ui::Task<void> send() const;
    void start_send() const;
    // Leaves by the page's own buttons: Cancel, or a send done.
    void leave() const;
    // A text the program fills in; what the user writes over it is theirs.
    void prefill_text(std::string ComposeFields::*field, std::string text) const;
    // Whether a text field holds something the user wrote and did not send.
    bool holds_typed_text() const;
    void keep_writing() const;
    void discard() const;
    ui::Node leave_question() const;
    // The account the select shows: the chosen one, or the list's first
    // when none was chosen; empty without accounts.
    std::string sending_account() const;
    // The account a message goes from: the chosen one when it is in the
    // list, the list's first when none was chosen; none for an account that
    // is not in the list (a reply to mail of an account since removed).
    std::optional<std::string> account_for(const std::string& chosen) const;
    // The message as the page stands, from the chosen account as it is;
    // send() checks that account against the list.
    models::ComposeEmail record() const;

    std::optional<ui::Navigator<routes::Route>> nav_ = find_context<ui::Navigator<routes::Route>>();

    // The prefill may answer late: it leaves a field as the user wrote it
    // once edited. Sending is the form's save.
    Form<ComposeFields> form_{ComposeFields{.from = props().account_id.value_or("")}};
    ui::Callback<std::string> set_to_ = form_.edits(&ComposeFields::to);
    ui::Callback<std::string> set_cc_ = form_.edits(&ComposeFields::cc);
    ui::Callback<std::string> set_bcc_ = form_.edits(&ComposeFields::bcc);
    ui::Callback<std::string> set_subject_ = form_.edits(&ComposeFields::subject);
    ui::Signal<bool> show_cc_{false};
    // Made once, so that the band skips its render while the list stays.
    ui::Callback<std::size_t> remove_attachment_ = [this](std::size_t k) {
        form_.update([k](ComposeFields& f) {
            auto& l = f.attachments;
            if (k < l.size()) l.erase(l.begin() + static_cast<long>(k));
        });
    };
    // While a forward is being filled in (its message and attachments
    // fetched), a send waits for it rather than leave them out.
    ui::Signal<bool> forward_pending_{false};

    mutable bool prefill_started_ = false;

    // The text fields as the page itself filled them: empty, or prefilled.
    mutable ComposeFields untouched_;
    // Leaving asks first while the user's text would be lost with the page.
    ui::Signal<bool> asking_{false};
    mutable bool leaving_ = false;
    // The field last written in, which has the keys back when writing goes on.
    mutable ui::ElementRef last_field_;
    std::optional<ui::Navigator<routes::Route>::LeaveHold> leave_hold_ =
        nav_ ? std::optional(nav_->hold_leaving([this] { return !leaving_ && holds_typed_text(); },
                                                [this] { asking_.set(true); }))
             : std::nullopt;

    AccountListOwner account_list_ = find_context<AccountListOwner>().value_or(AccountListOwner{});
    // Tried again while it fails, and by a send that needs the list.
    Retried<AccountRead> retried_;
    ui::ServerData<AccountRead> accounts_ = use_server_data([this] { return fetch_accounts(); });
    ui::Callback<> try_again_ = [this] {
        if (!retried_.begin()) return;
        spawn(retried_.slot, [this] { return retried_.run([this] { return read_accounts(); }); });
    };
};

}  // namespace tessarin::components
