// Points the sign-in of this test build at local stand-ins before main runs.
//
//   TESSARIN_TEST_SIGNIN_BASE  http://127.0.0.1:<port> of the stand-in that serves
//                              /<provider>/authorize, /<provider>/token, /ispdb/v1.1/<domain>,
//                              /autoconfig/<domain>/... and /wellknown/<domain>/...
//   TESSARIN_TEST_DNS_SERVERS  host:port of a DNS stand-in (default: a closed local port,
//                              so no test ever asks the real name servers)
//   TESSARIN_TEST_TIME_LIMIT_MS  the discovery time limits (default 5000)

#include <cstdlib>
#include <string>

#include "services/signin_config.h"

namespace {

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

[[maybe_unused]] const bool installed = [] {
    using namespace tessarin::services;
    const std::string base = env_or("TESSARIN_TEST_SIGNIN_BASE", "http://127.0.0.1:9");
    SigninConfig config;
    config.oauth.google = {base + "/google/authorize", base + "/google/token"};
    config.oauth.microsoft = {base + "/microsoft/authorize", base + "/microsoft/token"};
    config.oauth.protocols = "http,https";
    config.discovery.ispdb_base = base + "/ispdb/v1.1";
    config.discovery.autoconfig_urls = {base + "/autoconfig/{}/mail/config-v1.1.xml",
                                        base +
                                            "/wellknown/{}/.well-known/autoconfig/mail/"
                                            "config-v1.1.xml"};
    config.discovery.protocols = "http,https";
    config.discovery.redirect_protocols = "http,https";
    config.discovery.dns_servers = env_or("TESSARIN_TEST_DNS_SERVERS", "127.0.0.1:9");
    const long ms = std::strtol(env_or("TESSARIN_TEST_TIME_LIMIT_MS", "5000").c_str(), nullptr, 10);
    config.discovery.http_time_limit = std::chrono::milliseconds(ms);
    config.discovery.mx_time_limit = std::chrono::milliseconds(ms);
    set_signin_config(std::move(config));
    return true;
}();

}  // namespace
