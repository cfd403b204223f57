/*
 * Holds the built-in settings of large mail providers and answers from them in two ways. An
 * address's domain is matched against the table rows, and from_row turns the row found into a
 * configuration. Settings that came from elsewhere go through infer_oauth_from_hosts, which looks
 * at the server host names instead. The table is constant, so the lookups share no changing state.
 */
#include "services/autodiscover_providers.h"

#include <string>

namespace tessarin::services {

namespace {

constexpr std::string_view kGoogleDomains[] = {"gmail.com", "googlemail.com"};
constexpr std::string_view kMicrosoftDomains[] = {"outlook.com", "hotmail.com", "live.com",
                                                  "msn.com"};
constexpr std::string_view kYahooDomains[] = {"yahoo.com", "ymail.com", "rocketmail.com"};
constexpr std::string_view kICloudDomains[] = {"icloud.com", "me.com", "mac.com"};
constexpr std::string_view kFastmailDomains[] = {"fastmail.com", "fastmail.fm"};
constexpr std::string_view kZohoDomains[] = {"zoho.com", "zohomail.com"};
constexpr std::string_view kAolDomains[] = {"aol.com"};
// Proton mail is reached through its bridge on the user's own machine.
constexpr std::string_view kProtonDomains[] = {"proton.me", "protonmail.com", "pm.me"};

// The first two rows must stay Google and Microsoft, in that order, because google_config and
// microsoft_config pick them by index. A domain listed in two rows would get the earlier one.
const KnownProvider kProviders[] = {
    {kGoogleDomains, "imap.gmail.com", "smtp.gmail.com", "oauth2", "google", 993, 587},
    {kMicrosoftDomains, "outlook.office365.com", "smtp.office365.com", "oauth2", "microsoft", 993,
     587},
    {kYahooDomains, "imap.mail.yahoo.com", "smtp.mail.yahoo.com", "password", std::nullopt, 993,
     465},
    {kICloudDomains, "imap.mail.me.com", "smtp.mail.me.com", "password", std::nullopt, 993, 587},
    {kFastmailDomains, "imap.fastmail.com", "smtp.fastmail.com", "password", std::nullopt, 993,
     465},
    {kZohoDomains, "imap.zoho.com", "smtp.zoho.com", "password", std::nullopt, 993, 465},
    {kAolDomains, "imap.aol.com", "smtp.aol.com", "password", std::nullopt, 993, 465},
    {kProtonDomains, "127.0.0.1", "127.0.0.1", "password", std::nullopt, 1143, 1025},
};

// The leading dot makes these match hosts below the domain, so "imap.gmail.com" matches while
// "notgmail.com" does not.
constexpr std::string_view kGoogleSuffixes[] = {".gmail.com", ".google.com"};
constexpr std::string_view kMicrosoftSuffixes[] = {".office365.com", ".outlook.com"};

// Sets both TLS flags for each row, the loopback one included; the table has no column for them.
// oauth_provider stays unset for the "password" rows.
models::DiscoveredConfig from_row(const KnownProvider& p) {
    models::DiscoveredConfig c;
    c.server.imap_host = std::string(p.imap_host);
    c.server.imap_port = p.imap_port;
    c.server.imap_tls = true;
    c.server.smtp_host = std::string(p.smtp_host);
    c.server.smtp_port = p.smtp_port;
    c.server.smtp_tls = true;
    c.auth_method = std::string(p.auth_method);
    if (p.oauth_provider) c.oauth_provider = std::string(*p.oauth_provider);
    return c;
}

// One matching host, IMAP or SMTP, is enough.
bool any_host_ends_with(const models::DiscoveredConfig& c,
                        std::span<const std::string_view> suffixes) {
    for (std::string_view s : suffixes) {
        if (std::string_view(c.server.imap_host).ends_with(s) ||
            std::string_view(c.server.smtp_host).ends_with(s)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The span points into the static table, so it stays valid while the program runs.
std::span<const KnownProvider> known_providers() { return kProviders; }

std::optional<models::DiscoveredConfig> lookup_known_provider(std::string_view domain) {
    for (const KnownProvider& p : kProviders) {
        for (std::string_view d : p.domains) {
            if (d == domain) return from_row(p);
        }
    }
    return std::nullopt;
}

models::DiscoveredConfig infer_oauth_from_hosts(models::DiscoveredConfig config) {
    if (config.oauth_provider) return config;
    // Google is tested first, so a configuration with one Google and one Microsoft host becomes a
    // Google one. A match replaces the "password" that parse_autoconfig_xml sets; with no match
    // the configuration goes back as it came.
    if (any_host_ends_with(config, kGoogleSuffixes)) {
        config.auth_method = "oauth2";
        config.oauth_provider = "google";
    } else if (any_host_ends_with(config, kMicrosoftSuffixes)) {
        config.auth_method = "oauth2";
        config.oauth_provider = "microsoft";
    }
    return config;
}

models::DiscoveredConfig google_config() { return from_row(kProviders[0]); }
models::DiscoveredConfig microsoft_config() { return from_row(kProviders[1]); }

}  // namespace tessarin::services
