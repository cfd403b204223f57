#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/account_form/account_form_record.h"
#include "components/account_form/account_form_signin.h"
#include "components/common/account_list.h"
#include "components/common/busy_action.h"
#include "components/common/form.h"
#include "components/common/shared_values.h"
#include "models/account.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/router.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct AccountFormPageProps {
    std::optional<std::string> account_id;  // none: a new account

    bool operator==(const AccountFormPageProps&) const = default;
};

enum class FormStep { EmailEntry, Configure };

// Adding an account, or editing the one named by `account_id`. The page
// owns all of the form's state; its two steps draw it. Every task it starts
// ends with it, so leaving the page abandons a running request and stops a
// sign-in's polling.
class AccountFormPage : public ui::Component<AccountFormPageProps> {
public:
    AccountFormPage();
    void mounted() override;
    void props_changed(const AccountFormPageProps& previous) override;
    ui::Node render() const override;

private:
    bool is_edit() const { return props().account_id.has_value(); }
    void reset_form() const;
    void fail_load(std::string message) const {
        load_.failed(message);
        form_.fail(std::move(message));
    }

    void continue_clicked() const;
    void back_clicked() const;
    void signin_clicked() const;
    void test_clicked() const;
    void save_clicked() const;

    ui::Task<void> load() const;
    ui::Task<void> discover(std::string email, std::string display_name) const;
    ui::Task<void> test(models::NewAccount record) const;
    ui::Task<void> save(models::NewAccount record) const;
    ui::Task<void> start_signin(std::string provider, std::string email,
                                std::string display_name) const;
    ui::Task<void> poll(std::string state) const;

    ui::Signal<FormStep> step_;
    // Everything typed or read into the form, in one record; its banner.
    Form<AccountFormValues> form_;
    BusyAction testing_;
    BusyAction detecting_;
    ui::Signal<bool> oauth_waiting_{false};
    ui::Signal<std::optional<std::string>> oauth_state_;
    // The sign-in's authorization address, and why the browser could not
    // be given it.
    ui::Signal<std::string> auth_address_;
    ui::Signal<std::optional<std::string>> browser_error_;
    BrowserFailures::Watch browser_watch_{
        find_context<BrowserFailures>().value_or(BrowserFailures{}),
        [this](const std::string& error) {
            if (oauth_waiting_.peek()) browser_error_.set(error);
        }};
    // Edit mode: the read of the stored account. Until it has succeeded Save
    // stays off, so that a failed read cannot overwrite the account with
    // defaults.
    ui::LoadState load_;

    AccountListOwner account_list_;
    ui::Navigator<routes::Route> navigator_;

    ui::TaskSlot load_slot_;
    ui::TaskSlot discover_slot_;
    ui::TaskSlot test_slot_;
    ui::TaskSlot save_slot_;
    ui::TaskSlot signin_slot_;
    ui::TaskSlot poll_slot_;

    ui::Callback<> on_continue_{[this] { continue_clicked(); }};
    ui::Callback<> on_back_{[this] { back_clicked(); }};
    ui::Callback<> on_oauth_{[this] { signin_clicked(); }};
    ui::Callback<AccountFormText, std::string> on_change_{
        [this](AccountFormText text, const std::string& now) { form_.edit(text, now); }};
    ui::Callback<> on_toggle_manual_{[this] {
        form_.update([](AccountFormValues& v) { v.manual_over_signin = !v.manual_over_signin; });
    }};
    ui::Callback<> on_test_{[this] { test_clicked(); }};
    ui::Callback<> on_save_{[this] { save_clicked(); }};
};

}  // namespace tessarin::components
