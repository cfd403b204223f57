#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // Without a body nothing is sent after the headers, and no content type
    // is added on the program's behalf.
    std::optional<std::string> body;
    // For a call that the user started and watches (a sync, a send): it
    // waits for the answer however long the peer stays silent. A peer that
    // is gone is still found by TCP keep-alive.
    bool no_silence_limit = false;
};

struct HttpResponse {
    long status = 0;
    Headers headers;  // of the final response, names as the server sent them
    std::string body;
};

// Why a request produced no answer, in the terms callers tell apart.
enum class TransportFailure {
    Timeout,   // a time limit of the transfer ran out
    Redirect,  // following a redirect failed
    Body,      // the answer's headers arrived, its body did not
    Decode,    // the answer's content encoding could not be undone
    Send,      // anything else: no connection, refused, broken before the answer
};

struct TransportError {
    TransportFailure kind = TransportFailure::Send;
    std::string description;  // the HTTP library's own words
};

using HttpResult = std::expected<HttpResponse, TransportError>;

}  // namespace tessarin::net
