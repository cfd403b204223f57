#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/account.h"
#include "services/signin_config.h"

namespace tessarin::services {

// What the code exchange of a pending flow yields.
struct CompletedFlow {
    std::string provider;
    std::string email;
    std::string display_name;
    std::string access_token;
    std::string refresh_token;
};

// Takes the state's pending flow (it is gone afterwards, whatever happens),
// exchanges the code for tokens and requires a refresh token.
std::expected<CompletedFlow, std::string> complete_flow(std::string_view state,
                                                        std::string_view code,
                                                        const SigninConfig& config);

// The whole completion of a redirect with a code: the exchange, discovery of
// the address's servers, the new accounts row with its encrypted secrets,
// read back, and the cached access token.
std::expected<models::Account, std::string> complete_oauth(
    std::string_view state, std::string_view code, const SigninConfig& config = signin_config());

// 32 random bytes as unpadded Base64url (43 characters).
std::string random_token();

// The S256 code challenge of a PKCE verifier.
std::string pkce_challenge(std::string_view verifier);

// Starts a sign-in: a fresh state and PKCE verifier, the pending flow put in
// place, then the provider's authorization address that carries both.
std::expected<std::string, std::string> start_oauth_flow(
    std::string_view provider, std::string_view email, std::string_view display_name,
    const SigninConfig& config = signin_config());

// The recorded outcome of a state: the account, none while the redirect has
// not arrived, or the sign-in's error text. An outcome is answered once and
// then dropped.
std::expected<std::optional<models::Account>, std::string> check_oauth_result(
    std::string_view state);

}  // namespace tessarin::services
