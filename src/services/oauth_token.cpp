/*
 * Trades an authorization code for tokens in one blocking request and turns what comes back into a
 * TokenReply or a text fit to show. exchange_code builds the request with token_request, sends it,
 * and hands the result to read_token_reply along with the secrets the request carried. Reading
 * goes from the outside in: transport, status, content type, body, then the JSON fields, and the
 * first failed check decides the error text. Words quoted from the answer pass through
 * clean_outside_text before they enter a message. No state is kept between calls.
 */
#include "services/oauth_token.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "net/blocking.h"
#include "text/base64.h"

namespace tessarin::services {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Header names compare without regard to case and the first match wins. The pointer refers into
// `headers` and is valid only as long as they are; null means the header is absent.
const std::string* header(const net::Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (lower(k) == lower(name)) return &v;
    }
    return nullptr;
}

// Absent and null both count as "not given". A value of another type clears `ok`, which is never
// set back to true here, so a caller can read several keys and test `ok` once at the end.
std::optional<std::string> optional_string(const nlohmann::json& obj, const char* key, bool& ok) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Error codes are short ASCII words; descriptions a sentence or two.
constexpr std::size_t kMaxErrorCodeBytes = 64;
// Also bounds the error URI and a quoted Content-Type.
constexpr std::size_t kMaxDescriptionBytes = 300;

// Whether the JSON text nests no deeper than `max`; strings are skipped.
bool depth_within(std::string_view text, std::size_t max) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string do not nest, and an escaped quote does not end the string, so
        // "[\"[[\"]" has depth 1.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // With `max` 1, "[[1]]" fails at its second bracket. Unmatched closing brackets are
            // ignored here, as the parser rejects them afterwards.
            if (++depth > max) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

nlohmann::json parse_answer(const std::string& body) {
    // Checked before parsing, so that no deeply nested tree is ever built. Too deep and malformed
    // look the same to callers: both are a discarded value.
    if (!depth_within(body, kMaxTokenAnswerDepth)) return nlohmann::json::value_t::discarded;
    // The last argument turns exceptions off; a syntax error yields a discarded value instead.
    return nlohmann::json::parse(body, nullptr, false);
}

std::string error_reply_text(const std::string& body, const std::vector<std::string>& secrets) {
    const auto json = parse_answer(body);
    if (json.is_discarded() || !json.is_object()) return "Failed to parse server response";
    bool ok = true;
    auto error = optional_string(json, "error", ok);
    auto description = optional_string(json, "error_description", ok);
    auto uri = optional_string(json, "error_uri", ok);
    // Only "error" is required, but a description or URI of the wrong type spoils the whole reply
    // as well.
    if (!ok || !error) return "Failed to parse server response";
    std::string text = "Server returned error response: " +
                       clean_outside_text(*error, secrets, kMaxErrorCodeBytes);
    // {"error":"invalid_grant","error_description":"Code expired"} reads "Server returned error
    // response: invalid_grant: Code expired".
    if (description) text += ": " + clean_outside_text(*description, secrets, kMaxDescriptionBytes);
    if (uri) text += " (see " + clean_outside_text(*uri, secrets, kMaxDescriptionBytes) + ")";
    return text;
}

}  // namespace

std::string clean_outside_text(std::string_view text, const std::vector<std::string>& secrets,
                               std::size_t max_bytes) {
    // Secrets are hidden before the text is cut; the other way round, a secret lying across the
    // cut would leave its first part readable.
    std::string out(text);
    for (const std::string& secret : secrets) {
        // Texts this short are no secret worth hiding, and hiding them
        // would blank ordinary words.
        if (secret.size() < 6) continue;
        for (const std::string& form : {secret, form_urlencode(secret)}) {
            // The search resumes behind the inserted marker. Otherwise a secret such as "hidden"
            // would be found inside its own replacement and the loop would not end.
            for (auto at = out.find(form); at != std::string::npos;
                 at = out.find(form, at + std::string_view("[hidden]").size())) {
                out.replace(at, form.size(), "[hidden]");
            }
        }
    }
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (out.size() <= max_bytes) return out;
    // `max_bytes` is a valid index because the text is longer than that. With a bound of 4, "abcé"
    // (5 bytes) has a continuation byte at index 4, so the cut moves to 3 and gives "abc...".
    std::size_t cut = max_bytes;
    // Back to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    // The dots come on top of the bound, so the result can be up to `max_bytes` + 3 bytes long.
    return out + "...";
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    for (char ch : text) {
        // Works on bytes, not characters: "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

net::HttpRequest token_request(const OAuthProvider& provider, std::string_view code,
                               std::string_view pkce_verifier) {
    // Encoding both halves first turns a colon inside the id into %3A, so the first colon of the
    // pair is always the separator.
    const std::string credentials =
        form_urlencode(provider.client_id) + ":" + form_urlencode(provider.client_secret);
    net::HttpRequest request;
    request.method = "POST";
    request.url = provider.token_url;
    request.headers = {
        {"Accept", "application/json"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Authorization", "Basic " + text::base64_encode(std::span(
                                         reinterpret_cast<const std::uint8_t*>(credentials.data()),
                                         credentials.size()))},
    };
    request.body = fmt::format(
        "grant_type=authorization_code&code={}&code_verifier={}&redirect_uri={}",
        form_urlencode(code), form_urlencode(pkce_verifier), form_urlencode(kOAuthRedirectUri));
    return request;
}

std::expected<TokenReply, std::string> read_token_reply(const net::HttpResult& result,
                                                        const std::vector<std::string>& secrets) {
    if (!result) return std::unexpected(std::string("Request failed"));
    const net::HttpResponse& res = *result;
    // Any status but 200 is read as an error reply, other 2xx codes and unfollowed redirects
    // included.
    if (res.status != 200) {
        if (res.body.empty())
            return std::unexpected(
                std::string("Other error: server returned empty error response"));
        return std::unexpected(error_reply_text(res.body, secrets));
    }
    // A missing Content-Type is accepted. The prefix test lets parameters through, as in
    // "application/json; charset=utf-8".
    if (const std::string* type = header(res.headers, "Content-Type");
        type != nullptr && !lower(*type).starts_with("application/json")) {
        return std::unexpected(fmt::format(
            "Other error: unexpected response Content-Type: \"{}\", should be `application/json`",
            clean_outside_text(*type, secrets, kMaxDescriptionBytes)));
    }
    if (res.body.empty()) {
        return std::unexpected(std::string("Other error: server returned empty response body"));
    }
    const auto json = parse_answer(res.body);
    const std::string parse_error = "Failed to parse server response";
    if (json.is_discarded() || !json.is_object()) return std::unexpected(parse_error);
    bool ok = true;
    auto access = optional_string(json, "access_token", ok);
    auto type = optional_string(json, "token_type", ok);
    auto refresh = optional_string(json, "refresh_token", ok);
    // Called only for its effect on `ok`: a scope that is not a string makes the answer invalid,
    // its value is not used.
    optional_string(json, "scope", ok);
    // The lifetime is checked but not returned. Absent, null or a non-negative integer passes;
    // "3600" as a string, -1 or 3599.5 does not.
    if (auto it = json.find("expires_in");
        it != json.end() && !it->is_null() && !it->is_number_unsigned()) {
        ok = false;
    }
    // token_type must be present although its value is not compared with anything.
    if (!ok || !access || !type) return std::unexpected(parse_error);
    return TokenReply{std::move(*access), std::move(refresh)};
}

std::expected<TokenReply, std::string> exchange_code(const OAuthProvider& provider,
                                                     std::string_view code,
                                                     std::string_view pkce_verifier,
                                                     const OAuthEndpoints& options) {
    const auto limit = options.time_limit;
    const std::string protocols = options.protocols;
    const net::HttpRequest request = token_request(provider, code, pkce_verifier);
    auto result = net::perform_blocking(
        request,
        [&](CURL* curl) {
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str());
            // A redirect is not followed, so the code and the credentials are not sent on to
            // another address; its status then ends up as an error in read_token_reply.
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        },
        kMaxTokenAnswerBytes);
    // What an endpoint may send back of the request: the code, the verifier
    // and the client's credentials, in the body or the Authorization header.
    std::vector<std::string> secrets = {std::string(code), std::string(pkce_verifier),
                                        provider.client_secret};
    for (const auto& [name, value] : request.headers) {
        // Keeps what follows the scheme word, so the encoded credentials are hidden even when the
        // endpoint echoes them without "Basic".
        if (name == "Authorization") secrets.push_back(value.substr(value.find(' ') + 1));
    }
    auto reply = read_token_reply(result, secrets);
    if (!reply) return std::unexpected("Token exchange failed: " + reply.error());
    return reply;
}

}  // namespace tessarin::services
