#pragma once

// What the account form sends: the account record built from the texts as
// typed, and the texts the form shows for what comes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/account.h"

namespace tessarin::components {

inline constexpr std::int32_t kDefaultImapPort = 993;
inline constexpr std::int32_t kDefaultSmtpPort = 587;

// The form's values: what the page holds and what Test and Save send.
struct AccountFormValues {
    std::string name;
    std::string email;
    std::string imap_host;
    std::string imap_port;  // as typed
    std::string smtp_host;
    std::string smtp_port;  // as typed
    std::string username;
    std::string password;
    std::string auth_method;
    std::optional<std::string> oauth_provider;
    // The user set the account up by hand where a sign-in was offered:
    // the manual settings are shown beside the offer.
    bool manual_over_signin = false;

    bool operator==(const AccountFormValues&) const = default;
};

// One of the form's texts, as the steps report a change to it.
using AccountFormText = std::string AccountFormValues::*;

// A new form: nothing typed, the default ports, a password account.
AccountFormValues blank_account_form();

// The server settings as the form shows them; TLS is not shown (the record
// always asks for it).
void show_servers(AccountFormValues& values, const models::ServerSettings& server);

// An optional single "+" or "-", then decimal digits, within 32 bits;
// anything else (spaces included) gives `fallback`.
std::int32_t read_port(std::string_view text, std::int32_t fallback);

// Manual settings chosen over an offered sign-in are a password account:
// an "oauth2" account made from them would have no token and never connect.
models::NewAccount build_account_record(const AccountFormValues& values);

// The sign-in is offered for "oauth2" with a provider.
bool signin_offered(std::string_view auth_method, const std::optional<std::string>& provider);
// "Google", "Microsoft", else empty.
std::string provider_label(const std::optional<std::string>& provider);

// The banner text of a failed connection test: "Connection failed (kind)\n
// reason" when the reported message has a ": ", else "Connection failed: text".
std::string format_error(std::string_view error);

// The banner's paragraphs: lines end at "\n" (a "\r" before it included);
// a last line ending starts no further line.
std::vector<std::string> banner_lines(std::string_view message);

}  // namespace tessarin::components
