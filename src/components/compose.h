#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/layout.h"
#include "models/account.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/component.h"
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
        bool operator==(const AccountRead&) const = default;
    };

    ui::Task<AccountRead> fetch_accounts() const;
    const AccountRead& account_read() const;
    ui::Task<void> reply_prefill(std::string account_id, std::int64_t id, bool reply_all,
                                 Accounts accounts) const;
    ui::Task<void> forward_prefill(std::string account_id, std::int64_t id) const;
    ui::Task<void> send() const;
    void start_send() const;
    // The chosen account when it is one of the list, else the list's first;
    // empty without accounts.
    std::string sending_account() const;
    std::string account_for(const std::string& chosen) const;
    // The message as the page stands, from the chosen account as it is;
    // send() checks that account against the list.
    models::ComposeEmail record() const;

    ui::Node field_row(const char* label, ui::Node control) const;
    ui::Node text_input(const ui::Signal<std::string>& field, bool& edited, std::string hint,
                        std::optional<ui::Node> after = std::nullopt) const;
    ui::Node attachment_band() const;

    std::optional<ui::Navigator<routes::Route>> nav_ = find_context<ui::Navigator<routes::Route>>();

    ui::Signal<std::string> from_{props().account_id.value_or("")};
    ui::Signal<std::string> to_;
    ui::Signal<std::string> cc_;
    ui::Signal<std::string> bcc_;
    ui::Signal<std::string> subject_;
    ui::Signal<std::string> body_;
    ui::Signal<bool> sending_{false};
    ui::Signal<std::optional<std::string>> status_;
    ui::Signal<bool> show_cc_{false};
    ui::Signal<std::optional<std::string>> in_reply_to_;
    ui::Signal<std::vector<models::ComposeAttachment>> attachments_;
    // While a forward is being filled in (its message and attachments
    // fetched), a send waits for it rather than leave them out.
    ui::Signal<bool> forward_pending_{false};

    // What the user has changed since the page opened: the prefill, which
    // may answer late, leaves these fields as the user wrote them.
    mutable bool edited_from_ = false;
    mutable bool edited_to_ = false;
    mutable bool edited_cc_ = false;
    mutable bool edited_bcc_ = false;
    mutable bool edited_subject_ = false;
    mutable bool edited_body_ = false;
    mutable bool prefill_started_ = false;

    std::optional<BackendReads> reads_ = find_context<BackendReads>();
    ui::ServerData<AccountRead> accounts_ = use_server_data([this] { return fetch_accounts(); });
    // A read made again by a send after the first one failed.
    ui::Signal<std::optional<AccountRead>> reread_;
};

}  // namespace tessarin::components
