#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::db {
class Pool;
}

namespace tessarin::services {

inline constexpr const char* kOAuthRedirectUri = "http://localhost:8080/oauth/callback";

// The outside addresses of one provider's sign-in.
struct ProviderEndpoints {
    std::string auth_url;
    std::string token_url;
};

struct OAuthEndpoints {
    ProviderEndpoints google{"https://accounts.google.com/o/oauth2/v2/auth",
                             "https://oauth2.googleapis.com/token"};
    ProviderEndpoints microsoft{"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                                "https://login.microsoftonline.com/common/oauth2/v2.0/token"};
    // Protocols the token request may use (curl's list form).
    std::string protocols = "https";
    // A token endpoint that never answers would hold the listener's worker
    // and leave the sign-in without an outcome for good.
    std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
};

struct DiscoveryOptions {
    // The public ISP database; "/" and the domain are appended.
    std::string ispdb_base = "https://autoconfig.thunderbird.net/v1.1";
    // The domain's own documents, "{}" standing for the domain, in order.
    std::vector<std::string> autoconfig_urls = {
        "https://autoconfig.{}/mail/config-v1.1.xml",
        "https://{}/.well-known/autoconfig/mail/config-v1.1.xml"};
    // Protocols (curl's list form) a discovery request may start with, and
    // those a redirect it follows may lead to.
    std::string protocols = "https";
    std::string redirect_protocols = "https";
    std::chrono::milliseconds http_time_limit{std::chrono::seconds(5)};
    std::chrono::milliseconds mx_time_limit{std::chrono::seconds(5)};
    std::size_t max_body_bytes = 1024 * 1024;
    // Name servers as "host:port,host:port"; none reads the system's
    // resolver configuration.
    std::optional<std::string> dns_servers;
};

// Everything a sign-in reaches outside the process.
struct SigninConfig {
    OAuthEndpoints oauth;
    DiscoveryOptions discovery;
    // The settings database; null means the process's settings pool.
    db::Pool* pool = nullptr;
};

// The configuration the listener's sign-ins use: the providers' and the
// public services' real addresses, unless a build made for tests replaced
// it before start-up.
const SigninConfig& signin_config();
void set_signin_config(SigninConfig config);

// The pool of `config`, or the process's settings pool. A settings database
// that cannot be opened or brought up to date gives its error text, which
// names the file and the reason (the next call tries again).
std::expected<db::Pool*, std::string> signin_pool(const SigninConfig& config);

}  // namespace tessarin::services
