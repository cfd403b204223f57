#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The most of a token answer that is read, and the deepest nesting of its
// JSON: a real answer is a few hundred bytes of one flat object.
inline constexpr std::size_t kMaxTokenAnswerBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTokenAnswerDepth = 32;

// The token endpoint's answer, or the error text of the OAuth client
// ("Server returned error response: ...", "Other error: ...", "Failed to
// parse server response", "Request failed"). What the endpoint's error
// reply says is shown to the user and logged, so its texts are cleaned of
// control characters, bounded, and any of `secrets` they hold is hidden.
std::expected<TokenReply, std::string> read_token_reply(
    const net::HttpResult& result, const std::vector<std::string>& secrets = {});

// An outside text made fit to show: control characters become blanks, each
// of `secrets` (and its form-encoded spelling) becomes "[hidden]", and past
// `max_bytes` it is cut at a character boundary and ends in "...".
std::string clean_outside_text(std::string_view text, const std::vector<std::string>& secrets,
                               std::size_t max_bytes);

// Sends the token request and reads its reply; failures read "Token
// exchange failed: <error text>".
std::expected<TokenReply, std::string> exchange_code(const OAuthProvider& provider,
                                                     std::string_view code,
                                                     std::string_view pkce_verifier,
                                                     const OAuthEndpoints& options);

}  // namespace tessarin::services
