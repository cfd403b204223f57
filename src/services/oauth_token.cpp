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
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

const std::string* header(const net::Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (lower(k) == lower(name)) return &v;
    }
    return nullptr;
}

std::optional<std::string> optional_string(const nlohmann::json& obj, const char* key, bool& ok) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::string error_reply_text(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return "Failed to parse server response";
    bool ok = true;
    auto error = optional_string(json, "error", ok);
    auto description = optional_string(json, "error_description", ok);
    auto uri = optional_string(json, "error_uri", ok);
    if (!ok || !error) return "Failed to parse server response";
    std::string text = "Server returned error response: " + *error;
    if (description) text += ": " + *description;
    if (uri) text += " (see " + *uri + ")";
    return text;
}

}  // namespace

std::string form_urlencode(std::string_view text) {
    std::string out;
    for (char ch : text) {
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

std::expected<TokenReply, std::string> read_token_reply(const net::HttpResult& result) {
    if (!result) return std::unexpected(std::string("Request failed"));
    const net::HttpResponse& res = *result;
    if (res.status != 200) {
        if (res.body.empty())
            return std::unexpected(
                std::string("Other error: server returned empty error response"));
        return std::unexpected(error_reply_text(res.body));
    }
    if (const std::string* type = header(res.headers, "Content-Type");
        type != nullptr && !lower(*type).starts_with("application/json")) {
        return std::unexpected(fmt::format(
            "Other error: unexpected response Content-Type: \"{}\", should be `application/json`",
            *type));
    }
    if (res.body.empty()) {
        return std::unexpected(std::string("Other error: server returned empty response body"));
    }
    const auto json = nlohmann::json::parse(res.body, nullptr, false);
    const std::string parse_error = "Failed to parse server response";
    if (json.is_discarded() || !json.is_object()) return std::unexpected(parse_error);
    bool ok = true;
    auto access = optional_string(json, "access_token", ok);
    auto type = optional_string(json, "token_type", ok);
    auto refresh = optional_string(json, "refresh_token", ok);
    optional_string(json, "scope", ok);
    if (auto it = json.find("expires_in");
        it != json.end() && !it->is_null() && !it->is_number_unsigned()) {
        ok = false;
    }
    if (!ok || !access || !type) return std::unexpected(parse_error);
    return TokenReply{std::move(*access), std::move(refresh)};
}

std::expected<TokenReply, std::string> exchange_code(const OAuthProvider& provider,
                                                     std::string_view code,
                                                     std::string_view pkce_verifier,
                                                     const OAuthEndpoints& options) {
    const auto limit = options.time_limit;
    const std::string protocols = options.protocols;
    auto result =
        net::perform_blocking(token_request(provider, code, pkce_verifier), [&](CURL* curl) {
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str());
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        });
    auto reply = read_token_reply(result);
    if (!reply) return std::unexpected("Token exchange failed: " + reply.error());
    return reply;
}

}  // namespace tessarin::services
