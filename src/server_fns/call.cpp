/*
 * Holds the parts of a back-end call that do not depend on its result type. Call checks the URL
 * with own_listener_error before make_request takes the string over. Once the request is finished,
 * decode_answer uses transport_error if the transfer failed and error_answer if the status is
 * outside 2xx, so callers meet one error type whatever went wrong.
 */
#include "server_fns/call.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "models/error_reply.h"
#include "server_fns/server_url.h"
#include "text/sign_in.h"
#include "text/utf8.h"

namespace tessarin::server_fns {

// The listener checks the marker in text/sign_in.h; components, which
// include this header, have a text() of their own.
static_assert(kRequestClient == text::kRequestClient);

net::HttpRequest make_request(std::string url, std::string body, Waiting waiting,
                              net::Headers extra) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.no_silence_limit = waiting == Waiting::until_answered;
    request.headers.emplace_back("X-Request-Client", std::string(kRequestClient));
    // The comparison is by exact text: {"id":"a1"} is sent as JSON, and so would be "{ }" with a
    // space.
    if (!body.empty() && body != "null" && body != "{}") {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(body);
    }
    // Extra headers are appended, not merged, so one with a name used above does not replace it
    // here.
    for (auto& header : extra) request.headers.push_back(std::move(header));
    return request;
}

std::optional<ServerCallError> own_listener_error(std::string_view url) {
    std::string_view rest = url;
    if (!rest.starts_with("http://")) return std::nullopt;
    rest.remove_prefix(7);
    const auto path_start = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, path_start);
    const std::string_view path =
        path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    if (path == text::kStartOAuthFlowPath || path == text::kCheckOAuthResultPath) {
        return std::nullopt;
    }
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (authority.substr(colon + 1) != std::to_string(kOwnListenerPort)) return std::nullopt;
    std::string host(authority.substr(0, colon));
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "localhost." with the root dot names the same host as "localhost".
    if (host.ends_with('.')) host.pop_back();
    // inet_aton fills this in network byte order while INADDR_LOOPBACK is in host order, hence the
    // ntohl below. INADDR_ANY is zero and reads the same either way.
    in_addr address{};
    // inet_aton reads every IPv4 spelling ("127.1", "0x7f000001") as the
    // connection would; 0.0.0.0 reaches the local host as well.
    const bool own = host == "localhost" || host == "[::ffff:127.0.0.1]" ||
                     (::inet_aton(host.c_str(), &address) != 0 &&
                      (ntohl(address.s_addr) == INADDR_LOOPBACK || address.s_addr == INADDR_ANY));
    if (!own) return std::nullopt;
    models::RequestFailure failure;
    failure.kind = models::RequestFailureKind::Builder;
    failure.text = fmt::format(
        "the mail back-end address http://{} is this program's own listener, which answers "
        "no back-end function; name the mail back end with TESSARIN_SERVER_HOST and "
        "TESSARIN_SERVER_PORT",
        authority);
    return ServerCallError::request_failed(std::move(failure));
}

std::string endpoint(std::string_view function, std::string_view module_number) {
    return fmt::format("{}/api/{}{}", server_url(), function, module_number);
}

namespace detail {

// The description is kept as the text, and the kind is mapped one to one; Send is the one that
// changes its name, to Request.
ServerCallError transport_error(const net::TransportError& error) {
    models::RequestFailure failure;
    failure.text = error.description;
    switch (error.kind) {
        case net::TransportFailure::Timeout:
            failure.kind = models::RequestFailureKind::Timeout;
            break;
        case net::TransportFailure::Redirect:
            failure.kind = models::RequestFailureKind::Redirect;
            break;
        case net::TransportFailure::Body:
            failure.kind = models::RequestFailureKind::Body;
            break;
        case net::TransportFailure::Decode:
            failure.kind = models::RequestFailureKind::Decode;
            break;
        case net::TransportFailure::Send:
            failure.kind = models::RequestFailureKind::Request;
            break;
    }
    return ServerCallError::request_failed(std::move(failure));
}

// Tries the most telling form first: structured data in the error reply, then the reply's message
// and code, then the raw body. A 502 with the body "Bad Gateway" is no such reply and becomes the
// message "HTTP 502: Bad Gateway" with code 502.
ServerCallError error_answer(long status, std::string_view body) {
    auto reply = models::read_json<models::ErrorReply>(body);
    if (reply) {
        if (!reply->data) return ServerCallError::server_error(reply->message, reply->code);
        auto structured = models::server_call_error_from_data(*reply->data);
        // Data that is present but cannot be read is reported as a deserialization error, and the
        // reply's own message is dropped.
        if (!structured) return ServerCallError::deserialization(structured.error());
        return std::move(*structured);
    }
    // The body becomes part of a message text, so only valid UTF-8 is quoted; for other bytes the
    // error of the failed parse above is reported.
    if (text::is_valid_utf8(body)) {
        return ServerCallError::server_error(fmt::format("HTTP {}: {}", status, body),
                                             static_cast<std::uint16_t>(status));
    }
    return ServerCallError::deserialization(reply.error().text());
}

}  // namespace detail

}  // namespace tessarin::server_fns
