#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/json_reader.h"

namespace tessarin::models {

class CborWriter;

// Why a request yielded no answer.
enum class RequestFailureKind {
    Timeout,
    Request,
    Redirect,
    Body,
    Decode,
    Connect,
    Serialization,
    Status,
    Builder,
};

struct RequestFailure {
    RequestFailureKind kind = RequestFailureKind::Request;
    std::string text;          // the HTTP client's own description
    std::uint16_t status = 0;  // Status only

    // e.g. "error sending request: {text}"
    std::string display() const;
    bool operator==(const RequestFailure&) const = default;
};

enum class ServerCallErrorKind {
    ServerError,
    Request,
    StreamError,
    Registration,
    UnsupportedRequestMethod,
    MiddlewareError,
    Deserialization,
    Serialization,
    Args,
    MissingArg,
    Response,
};

// The error of a failed back-end call. Views show text(), each in its own
// wording around it.
struct ServerCallError {
    ServerCallErrorKind kind = ServerCallErrorKind::ServerError;
    // ServerError: the failure's message; every kind but Request: its text.
    std::string message;
    std::uint16_t code = 0;            // ServerError only
    std::optional<JsonValue> details;  // ServerError only
    RequestFailure request;            // Request only

    static ServerCallError server_error(std::string message, std::uint16_t code,
                                        std::optional<JsonValue> details = std::nullopt);
    static ServerCallError request_failed(RequestFailure failure);
    static ServerCallError deserialization(std::string message);
    static ServerCallError of_kind(ServerCallErrorKind kind, std::string text);

    std::string text() const;
    bool operator==(const ServerCallError&) const = default;
};

std::string_view kind_name(ServerCallErrorKind kind);
std::string_view kind_name(RequestFailureKind kind);

// Reads the structured form that an ErrorReply's data carries: an object
// with the kind's name as its only key. The message of a failed reading has
// no position, since the value was read before.
std::expected<ServerCallError, std::string> server_call_error_from_data(const JsonValue& data);

// The same shape in CBOR; "details" only when the error has them.
void write_cbor(CborWriter& writer, const ServerCallError& error);

}  // namespace tessarin::models
