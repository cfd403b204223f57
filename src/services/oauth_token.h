#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "services/oauth_provider.h"

namespace tessarin::services {

struct TokenReply {
    std::string access_token;
    std::optional<std::string> refresh_token;
};

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, the
// blank becomes "+", every other byte %XX.
std::string form_urlencode(std::string_view text);

// The authorization-code grant with PKCE: client authentication by HTTP
// Basic (id and secret form-encoded first), the verifier and the fixed
// redirect address in the body, no scope.
net::HttpRequest token_request(const OAuthProvider& provider, std::string_view code,
                               std::string_view pkce_verifier);

// The token endpoint's answer, or the error text of the OAuth client
// ("Server returned error response: ...", "Other error: ...", "Failed to
// parse server response", "Request failed").
std::expected<TokenReply, std::string> read_token_reply(const net::HttpResult& result);

// Sends the token request and reads its reply; failures read "Token
// exchange failed: <error text>".
std::expected<TokenReply, std::string> exchange_code(const OAuthProvider& provider,
                                                     std::string_view code,
                                                     std::string_view pkce_verifier,
                                                     const OAuthEndpoints& options);

}  // namespace tessarin::services
