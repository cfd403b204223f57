#include "server_fns/call.h"

#include <fmt/format.h>

#include "models/error_reply.h"
#include "server_fns/server_url.h"
#include "text/utf8.h"

namespace tessarin::server_fns {

net::HttpRequest make_request(std::string url, std::string body) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.emplace_back("X-Request-Client", std::string(kRequestClient));
    if (!body.empty() && body != "null" && body != "{}") {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(body);
    }
    return request;
}

std::string endpoint(std::string_view function, std::string_view module_number) {
    return fmt::format("{}/api/{}{}", server_url(), function, module_number);
}

namespace detail {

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

ServerCallError error_answer(long status, std::string_view body) {
    auto reply = models::read_json<models::ErrorReply>(body);
    if (reply) {
        if (!reply->data) return ServerCallError::server_error(reply->message, reply->code);
        auto structured = models::server_call_error_from_data(*reply->data);
        if (!structured) return ServerCallError::deserialization(structured.error());
        return std::move(*structured);
    }
    if (text::is_valid_utf8(body)) {
        return ServerCallError::server_error(fmt::format("HTTP {}: {}", status, body),
                                             static_cast<std::uint16_t>(status));
    }
    return ServerCallError::deserialization(reply.error().text());
}

}  // namespace detail

}  // namespace tessarin::server_fns
