#pragma once

// The two steps of the account form and their pieces. They hold no state of
// their own: AccountFormPage owns every value and hands down handles and
// callbacks.

#include <optional>
#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

struct FormFieldProps {
    std::string label;
    std::string value;
    ui::Callback<std::string> oninput;  // the whole text after each change
    std::string placeholder;

    bool operator==(const FormFieldProps&) const = default;
};

// A labelled text input.
class FormField : public ui::Component<FormFieldProps> {
public:
    ui::Node render() const override;
};

struct EmailEntryStepProps {
    ui::Signal<std::string> email;
    ui::Signal<std::string> name;
    ui::Signal<bool> detecting;
    ui::Callback<> on_continue;

    bool operator==(const EmailEntryStepProps&) const = default;
};

// The address and display name, and Continue.
class EmailEntryStep : public ui::Component<EmailEntryStepProps> {
public:
    ui::Node render() const override;

private:
    ui::Callback<std::string> set_email_{[this](const std::string& t) { props().email.set(t); }};
    ui::Callback<std::string> set_name_{[this](const std::string& t) { props().name.set(t); }};
};

struct OAuthButtonProps {
    std::string provider;
    std::string label;  // after "Sign in with "
    ui::Callback<> onclick;

    bool operator==(const OAuthButtonProps&) const = default;
};

class OAuthButton : public ui::Component<OAuthButtonProps> {
public:
    ui::Node render() const override;
};

struct ConfigureStepProps {
    bool is_edit = false;
    std::string auth_method;
    std::optional<std::string> oauth_provider;
    bool oauth_waiting = false;
    // While waiting: why the browser did not open, and the address to open by hand.
    std::optional<std::string> browser_error;
    std::string auth_address;
    bool show_manual = false;
    ui::Signal<std::string> name;
    ui::Signal<std::string> email;
    ui::Signal<std::string> username;
    ui::Signal<std::string> password;
    ui::Signal<std::string> imap_host;
    ui::Signal<std::string> imap_port;
    ui::Signal<std::string> smtp_host;
    ui::Signal<std::string> smtp_port;
    bool saving = false;
    bool testing = false;
    // Off while an account being edited has not been read: a save would
    // overwrite it with the form's defaults.
    bool can_save = true;
    ui::Callback<> on_back;
    ui::Callback<> on_oauth;
    ui::Callback<> on_toggle_manual;
    ui::Callback<> on_test;
    ui::Callback<> on_save;

    bool operator==(const ConfigureStepProps&) const = default;
};

// The server settings, or the sign-in offered in their place; Test and Save.
class ConfigureStep : public ui::Component<ConfigureStepProps> {
public:
    ui::Node render() const override;

private:
    ui::Node manual_section(bool offered) const;

    // Stored once so that the fields skip their render while unchanged.
    ui::Callback<std::string> set_name_{[this](const std::string& t) { props().name.set(t); }};
    ui::Callback<std::string> set_username_{
        [this](const std::string& t) { props().username.set(t); }};
    ui::Callback<std::string> set_imap_host_{
        [this](const std::string& t) { props().imap_host.set(t); }};
    ui::Callback<std::string> set_imap_port_{
        [this](const std::string& t) { props().imap_port.set(t); }};
    ui::Callback<std::string> set_smtp_host_{
        [this](const std::string& t) { props().smtp_host.set(t); }};
    ui::Callback<std::string> set_smtp_port_{
        [this](const std::string& t) { props().smtp_port.set(t); }};
};

}  // namespace tessarin::components
