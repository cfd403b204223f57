/*
 * Converts between the account form's texts and the account record. Server settings arrive with
 * numeric ports, which show_servers() writes as text; build_account_record() turns the text back
 * with read_port() and settles the sign-in method. format_error() and banner_lines() serve the
 * banner: the first puts a newline between kind and reason, the second splits the text there.
 */
#include "components/account_form/account_form_record.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string>

namespace tessarin::components {

std::int32_t read_port(std::string_view text, std::int32_t fallback) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return fallback;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits alone can still overflow 64 bits, which from_chars reports as an error.
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (negative) {
        // The negative range reaches one further: "-2147483648" is accepted, "-2147483649" gives
        // the fallback. Negating in 64 bits keeps the first from overflowing.
        if (magnitude > max + 1) return fallback;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > max) return fallback;
    return static_cast<std::int32_t>(magnitude);
}

AccountFormValues blank_account_form() {
    return AccountFormValues{
        .imap_port = std::to_string(kDefaultImapPort),
        .smtp_port = std::to_string(kDefaultSmtpPort),
        .auth_method = "password",
    };
}

void show_servers(AccountFormValues& values, const models::ServerSettings& server) {
    values.imap_host = server.imap_host;
    values.imap_port = std::to_string(server.imap_port);
    values.smtp_host = server.smtp_host;
    values.smtp_port = std::to_string(server.smtp_port);
}

models::NewAccount build_account_record(const AccountFormValues& v) {
    // The choice counts only where a sign-in was offered. For "oauth2" with "google" and the flag
    // set, the record gets "password" and no provider; with the flag clear both are passed on
    // unchanged.
    const bool by_hand = v.manual_over_signin && signin_offered(v.auth_method, v.oauth_provider);
    return models::NewAccount{
        .name = v.name,
        .email = v.email,
        .server = {.imap_host = v.imap_host,
                   .imap_port = read_port(v.imap_port, kDefaultImapPort),
                   .imap_tls = true,
                   .smtp_host = v.smtp_host,
                   .smtp_port = read_port(v.smtp_port, kDefaultSmtpPort),
                   .smtp_tls = true},
        .username = v.username,
        .password = v.password,
        .auth_method = by_hand ? std::string("password") : v.auth_method,
        .oauth_provider = by_hand ? std::nullopt : v.oauth_provider,
        .oauth_refresh_token = std::nullopt,
    };
}

bool signin_offered(std::string_view auth_method, const std::optional<std::string>& provider) {
    return auth_method == "oauth2" && provider.has_value();
}

std::string provider_label(const std::optional<std::string>& provider) {
    if (provider == "google") return "Google";
    if (provider == "microsoft") return "Microsoft";
    return "";
}

std::string format_error(std::string_view error) {
    constexpr std::string_view kReported = "error running server function: ";
    // A reported failure ends in " (details: ...)", itself holding a ": ";
    // the kind and the reason are looked for in the message before it.
    std::string_view message = error;
    if (error.starts_with(kReported)) {
        error.remove_prefix(kReported.size());
        // rfind looks for the last details part; without one it returns npos and the whole text is
        // kept. "Login: refused (details: a: b)" is cut to "Login: refused", so a colon in the
        // details is not taken as the separator.
        message = error.substr(0, error.rfind(" (details: "));
    }
    auto colon = message.find(": ");
    if (colon == std::string_view::npos) return fmt::format("Connection failed: {}", error);
    // message is a prefix of error, so the position holds in both, and the details stay in the
    // reason: "Connection failed (Login)", then "refused (details: a: b)" on the next line.
    return fmt::format("Connection failed ({})\n{}", error.substr(0, colon),
                       error.substr(colon + 2));
}

std::vector<std::string> banner_lines(std::string_view message) {
    std::vector<std::string> lines;
    while (!message.empty()) {
        auto end = message.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(message);
            break;
        }
        std::string_view line = message.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        message.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace tessarin::components
