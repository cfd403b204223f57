/*
 * Connects the sign-in to an HTTP server: one GET route for the browser's redirect and two POST
 * routes that speak JSON. The redirect's query is cut from the raw target, parsed, and handed to
 * oauth_callback for the page. A POST first passes the header check in its wrapper, and only then
 * does its answer function read the arguments, call the service and wrap the result. The answer
 * functions do no such check themselves, so another caller of them must make it first.
 */
#include "oauth_callback/routes.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "models/json_writer.h"
#include "models/server_settings.h"
#include "oauth_callback/callback_params.h"
#include "oauth_callback/oauth_callback.h"
#include "services/oauth.h"

namespace tessarin::oauth_callback {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";

// Works on the undecoded target, because parse_callback_query does the decoding and must see
// repeated names. "/oauth/callback?state=a#x" gives "state=a"; a target without "?" gives an empty
// query, which then fails for want of `state`.
std::string query_of(const std::string& target) {
    auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::string query = target.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    return query;
}

// The status is given twice, as the HTTP status and as `code` in the body. `data` is left out, not
// set to null, when there is none.
BackendAnswer error_reply(int status, const std::string& message,
                          const nlohmann::json* data = nullptr) {
    nlohmann::json reply = {{"message", message}, {"code", status}};
    if (data != nullptr) reply["data"] = *data;
    return {status, kJson, reply.dump()};
}

// The named text arguments of a call, or the "Args" failure that the
// back-end client shows as "error deserializing server function arguments".
std::expected<std::vector<std::string>, BackendAnswer> text_args(
    std::string_view body, std::initializer_list<const char*> names) {
    auto fail = [](const std::string& why) {
        const nlohmann::json data = {{"Args", why}};
        return std::unexpected(
            error_reply(400, "error deserializing server function arguments: " + why, &data));
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and gets the same answer as JSON that is not an object.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("expected a JSON object");
    std::vector<std::string> out;
    // Values are collected in the order of `names`, so callers pick them by position. The first
    // missing or non-text field ends the reading; other keys in the object are ignored.
    for (const char* name : names) {
        auto it = json.find(name);
        if (it == json.end()) return fail(std::string("missing field `") + name + "`");
        if (!it->is_string()) return fail(std::string("field `") + name + "` must be a string");
        out.push_back(it->get<std::string>());
    }
    return out;
}

// Longest accepted texts: an address as mail systems bound it, a name far
// above any real one.
constexpr std::size_t kMaxEmailBytes = 320;
// Both limits count UTF-8 bytes, not characters, and a text of exactly the limit is accepted.
constexpr std::size_t kMaxDisplayNameBytes = 1024;

// The lambda takes an unsigned char because std::tolower is undefined for the negative values a
// plain char may hold.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

void send(httplib::Response& res, const BackendAnswer& answer) {
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace

// The order of the calls is the order of the keys: the server's fields stand between `email` and
// `username`, and end() must come last.
std::string account_json(const models::Account& a) {
    std::string out;
    models::ObjectWriter w(out);
    w.field("id", a.id).field("name", a.name).field("email", a.email);
    models::write_fields(w, a.server);
    w.field("username", a.username)
        .field("auth_method", a.auth_method)
        .field("oauth_provider", a.oauth_provider)
        .field("created_at", a.created_at)
        .field("updated_at", a.updated_at)
        .end();
    return out;
}

std::optional<BackendAnswer> refuse_foreign_call(const CallHeaders& headers,
                                                 std::string_view secret) {
    // A web page can send neither across origins without a preflight,
    // which the listener refuses.
    std::string type = lower(headers.content_type.substr(0, headers.content_type.find(';')));
    while (type.ends_with(' ') || type.ends_with('\t')) type.pop_back();
    // The emptiness test matters because a missing header arrives as an empty text, which must not
    // count as a match for an empty secret.
    const bool own = !secret.empty() && text::same_secret(headers.sign_in_secret, secret);
    // By now "Application/JSON ; charset=utf-8" has been reduced to "application/json". The client
    // marker is compared as it came, with its case.
    if (headers.request_client != text::kRequestClient || type != kJson || !own) {
        return error_reply(403, "Forbidden: this function answers only the program's own calls");
    }
    return std::nullopt;
}

// Positions 0, 1 and 2 are provider, email and display name, as listed in the call below. Bad or
// overlong arguments give 400 before any flow starts; a failure of the service itself gives 500.
BackendAnswer answer_start_oauth_flow(std::string_view body) {
    auto args = text_args(body, {"provider", "email", "display_name"});
    if (!args) return args.error();
    if ((*args)[1].size() > kMaxEmailBytes) {
        return error_reply(
            400, fmt::format("The email address is longer than {} bytes", kMaxEmailBytes));
    }
    if ((*args)[2].size() > kMaxDisplayNameBytes) {
        return error_reply(
            400, fmt::format("The display name is longer than {} bytes", kMaxDisplayNameBytes));
    }
    auto url = services::start_oauth_flow((*args)[0], (*args)[1], (*args)[2]);
    if (!url) return error_reply(500, url.error());
    return {200, kJson, models::to_json(*url)};
}

BackendAnswer answer_check_oauth_result(std::string_view body) {
    auto args = text_args(body, {"state"});
    if (!args) return args.error();
    auto outcome = services::check_oauth_result((*args)[0]);
    if (!outcome) return error_reply(500, outcome.error());
    // The outcome is an optional inside an expected: the check above handles the error, and this
    // one tells an account from none, which is answered with status 200 and the JSON text "null".
    return {200, kJson, *outcome ? account_json(**outcome) : "null"};
}

// The secret is copied into each POST handler, since the handlers outlive this call.
void register_routes(httplib::Server& server, std::string secret) {
    server.Get("/oauth/callback", [](const httplib::Request& req, httplib::Response& res) {
        auto params = parse_callback_query(query_of(req.target));
        if (!params) {
            res.status = 400;
            res.set_content("Failed to deserialize query string: " + params.error(), kText);
            return;
        }
        res.status = 200;
        // The configuration is oauth_callback's default argument, so signin_config() is called
        // anew for each redirect.
        res.set_content(oauth_callback(*params), kHtml);
    });
    // Wraps a plain answer function into a handler that checks the headers first. A further POST
    // function that needs the same protection should be registered through it.
    const auto own_call = [secret](BackendAnswer (*answer)(std::string_view)) {
        return [answer, secret](const httplib::Request& req, httplib::Response& res) {
            const CallHeaders headers{
                req.get_header_value("X-Request-Client"), req.get_header_value("Content-Type"),
                req.get_header_value(std::string(text::kSignInSecretHeader).c_str())};
            // On refusal the handler returns here, so the body of a foreign call is never parsed.
            if (auto refused = refuse_foreign_call(headers, secret)) return send(res, *refused);
            send(res, answer(req.body));
        };
    };
    server.Post(std::string(kStartOAuthFlowPath), own_call(answer_start_oauth_flow));
    server.Post(std::string(kCheckOAuthResultPath), own_call(answer_check_oauth_result));
}

}  // namespace tessarin::oauth_callback
