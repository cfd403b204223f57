#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/account_list.h"
#include "components/common/busy_action.h"
#include "components/common/retry.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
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

    // A field the user writes and the prefill fills in. The prefill may
    // answer late: it leaves a field as the user wrote it once edited.
    struct Field {
        explicit Field(std::string initial = {}) : text(std::move(initial)) {}
        Field(const Field&) = delete;  // on_edit points at this one
        Field& operator=(const Field&) = delete;

        void prefill(std::string v) const {
            if (!edited) text.set(std::move(v));
        }

        ui::Signal<std::string> text;
        bool edited = false;
        ui::Callback<std::string> on_edit = [this](std::string v) {
            edited = true;
            text.set(std::move(v));
        };
    };

    Field from_{props().account_id.value_or("")};
    Field to_;
    Field cc_;
    Field bcc_;
    Field subject_;
    Field body_;
    BusyAction sending_;
    ui::Signal<std::optional<std::string>> status_;
    ui::Signal<bool> show_cc_{false};
    ui::Signal<std::optional<std::string>> in_reply_to_;
    ui::Signal<std::vector<models::ComposeAttachment>> attachments_;
    // Made once, so that the band skips its render while the list stays.
    ui::Callback<std::size_t> remove_attachment_ = [this](std::size_t k) {
        attachments_.update([k](std::vector<models::ComposeAttachment>& l) {
            if (k < l.size()) l.erase(l.begin() + static_cast<long>(k));
        });
    };
    // While a forward is being filled in (its message and attachments
    // fetched), a send waits for it rather than leave them out.
    ui::Signal<bool> forward_pending_{false};

    mutable bool prefill_started_ = false;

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
