/*
 * Runs the authorization-code sign-in with PKCE in two halves joined by a random state.
 * start_oauth_flow builds the browser address and parks the PKCE verifier and the user's details
 * under that state; complete_flow later takes them back and trades the code for tokens.
 * complete_oauth wraps that exchange, adds server discovery, stores the account and caches its
 * access token. check_oauth_result stands apart and polls for outcomes recorded under the same
 * state. Ordinary failures travel back as error texts, while a failing random source throws Panic.
 */
#include "services/oauth.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

#include "log/log.h"
#include "log/panic.h"
#include "services/autodiscover.h"
#include "services/oauth_account.h"
#include "services/oauth_provider.h"
#include "services/oauth_state.h"
#include "services/oauth_token.h"

namespace tessarin::services {

namespace {

constexpr const char* kTarget = "tessarin::services::oauth";

// Turns three bytes at a time into four characters of six bits, then writes a shorter tail without
// '=' padding. For 32 bytes the loop makes ten groups (40 characters) and stops at i = 30; the two
// bytes left give three more, 43 in all.
std::string base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // The test adds to i rather than subtracting from size(), which is unsigned and would wrap
    // round for an input shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One byte left: its eight bits need two characters, the second filled up with zero bits, so
    // 0xFF becomes "_w".
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::string join_scopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& s : scopes) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

}  // namespace

// From the kernel's generator, which OpenSSL's own seeds from: start-up
// makes one of these before the window, and OpenSSL's generator would be
// set up there first (reading its configuration), about 6 million
// instructions on the way to the first paint.
std::string random_token() {
    std::array<std::uint8_t, 32> bytes{};
    ssize_t got = 0;
    // Only an interruption by a signal is retried. Any other failure, or a short count, ends in
    // Panic, so no token is ever made from the array's initial zeros.
    do {
        got = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(bytes.size())) {
        throw Panic("random source failed while starting a sign-in");
    }
    return base64url(bytes);
}

// Hashes the verifier's characters as text, not the random bytes behind them, because the provider
// hashes the text it is sent in the exchange.
std::string pkce_challenge(std::string_view verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url(digest);
}

std::expected<CompletedFlow, std::string> complete_flow(std::string_view state,
                                                        std::string_view code,
                                                        const SigninConfig& config) {
    TLOG_INFO(kTarget, "completing OAuth flow (exchanging code for tokens)");
    // Taking the flow first makes a state good for one attempt: a repeated redirect finds nothing,
    // and an error further down means starting the sign-in anew.
    auto flow = take_pending_flow(state);
    if (!flow) {
        return std::unexpected(
            std::string("Invalid or expired OAuth state. Please try signing in again."));
    }
    auto pool = signin_pool(config);
    if (!pool) return std::unexpected(pool.error());
    auto provider = get_provider(**pool, flow->provider, config.oauth);
    if (!provider) return std::unexpected(provider.error());
    auto tokens = exchange_code(*provider, code, flow->pkce_verifier, config.oauth);
    if (!tokens) return std::unexpected(tokens.error());
    // The account row keeps the refresh token but not the access token, so a reply with only the
    // latter is not enough.
    if (!tokens->refresh_token) {
        return std::unexpected(
            std::string("No refresh token received. Try revoking access and signing in again."));
    }
    TLOG_INFO(kTarget, "OAuth token exchange succeeded",
              {{"provider", flow->provider}, {"email", flow->email}});
    // Empties flow and tokens, so the exchange and the log line that read them have to come
    // before.
    return CompletedFlow{std::move(flow->provider), std::move(flow->email),
                         std::move(flow->display_name), std::move(tokens->access_token),
                         std::move(*tokens->refresh_token)};
}

std::expected<models::Account, std::string> complete_oauth(std::string_view state,
                                                           std::string_view code,
                                                           const SigninConfig& config) {
    auto flow = complete_flow(state, code, config);
    if (!flow) return std::unexpected(flow.error());
    // Discovery precedes the insert, so an address whose servers cannot be found leaves no account
    // row behind.
    auto discovered = discover(flow->email, config.discovery);
    if (!discovered) return std::unexpected(discovered.error());

    // The account is always an OAuth account of the flow's provider, whatever
    // discovery said about authentication.
    models::NewAccount account{
        .name = flow->display_name,
        .email = flow->email,
        .server = discovered->server,
        .username = flow->email,
        .password = {},
        .auth_method = "oauth2",
        .oauth_provider = flow->provider,
        .oauth_refresh_token = flow->refresh_token,
    };
    auto opened = signin_pool(config);
    if (!opened) return std::unexpected(opened.error());
    db::Pool& pool = **opened;
    auto id = settings::create_account(pool, account);
    if (!id) return std::unexpected(id.error());
    auto stored = settings::get_account(pool, *id);
    if (!stored) return std::unexpected(stored.error());
    // Has to wait for the stored row, whose id is the cache key.
    cache_access_token(stored->id, std::move(flow->access_token));
    return stored;
}

std::expected<std::string, std::string> start_oauth_flow(std::string_view provider_name,
                                                         std::string_view email,
                                                         std::string_view display_name,
                                                         const SigninConfig& config) {
    auto pool = signin_pool(config);
    if (!pool) return std::unexpected(pool.error());
    // Resolved before anything is recorded, so an unknown provider or missing credentials leave no
    // pending flow.
    auto provider = get_provider(**pool, provider_name, config.oauth);
    if (!provider) return std::unexpected(provider.error());
    // Two independent tokens: the state travels openly in the address, while of the verifier only
    // the hash is sent.
    std::string state = random_token();
    std::string verifier = random_token();
    std::string url = provider->auth_url;
    url += provider->auth_url.find('?') == std::string::npos ? '?' : '&';
    url += "response_type=code&client_id=" + form_urlencode(provider->client_id);
    // State and challenge are Base64url text, which needs no escaping in a query; the client id,
    // redirect address and scopes do go through form_urlencode.
    url += "&state=" + state;
    url += "&code_challenge=" + pkce_challenge(verifier) + "&code_challenge_method=S256";
    url += "&redirect_uri=" + form_urlencode(kOAuthRedirectUri);
    url += "&scope=" + form_urlencode(join_scopes(provider->scopes));
    // Google hands out a refresh token only for offline access with consent.
    if (provider_name == "google") url += "&access_type=offline&prompt=consent";
    // Comes after the address is built, because it moves state and verifier away, and before the
    // return, so that no redirect can arrive ahead of its pending flow.
    insert_pending_flow(std::move(state),
                        PendingFlow{std::move(verifier), std::string(provider_name),
                                    std::string(email), std::string(display_name)});
    return url;
}

std::expected<std::optional<models::Account>, std::string> check_oauth_result(
    std::string_view state) {
    // Read once: the form stops asking when it has the outcome.
    auto outcome = take_completed_flow(state);
    // No outcome is a success with an empty optional, not an error. An unknown state and one
    // already answered look the same.
    if (!outcome) return std::optional<models::Account>{};
    if (auto* error = std::get_if<std::string>(&*outcome)) return std::unexpected(*error);
    return std::optional<models::Account>(std::get<models::Account>(*outcome));
}

}  // namespace tessarin::services
