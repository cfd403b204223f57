#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/signin_config.h"

namespace tessarin::services {

// What the code exchange of one provider needs; built anew for each sign-in.
struct OAuthProvider {
    std::string client_id;
    std::string client_secret;
    std::vector<std::string> scopes;
    std::string auth_url;
    std::string token_url;
};

// The stored credential under `settings_key` (encrypted, Base64) when it
// decrypts to a non-empty text, else the environment variable `env_name`
// (any value, the empty one included), else the "not configured" error
// naming that variable. Read afresh on every call.
std::expected<std::string, std::string> read_credential(db::Pool& pool,
                                                        std::string_view settings_key,
                                                        const char* env_name);

std::expected<OAuthProvider, std::string> google_provider(db::Pool& pool,
                                                          const OAuthEndpoints& endpoints);

// "google" or "microsoft" (exact); any other name is "Unknown OAuth
// provider: <name>".
std::expected<OAuthProvider, std::string> get_provider(db::Pool& pool, std::string_view name,
                                                       const OAuthEndpoints& endpoints);

}  // namespace tessarin::services
