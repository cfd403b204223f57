/*
 * Turns a failed call's error into display text and CBOR, and reads it back from parsed JSON. All
 * forms share one shape, a single-key map from the kind's name to its content, and a Request nests
 * a second such map for the failure. The name tables tie both directions together, because a
 * name's index is the enumerator's value. Reading dumps the JSON value to text and runs the strict
 * reader over it, so that faults get that reader's wording.
 */
#include "models/server_call_error.h"

#include <fmt/format.h>

#include <array>

#include "models/cbor_writer.h"

namespace tessarin::models {

namespace {

// Must keep the order and length of ServerCallErrorKind: read_error casts an index to the
// enumeration and kind_name casts back. A name out of place would silently swap two kinds.
constexpr std::array<std::string_view, 11> kKindNames{
    "ServerError",
    "Request",
    "StreamError",
    "Registration",
    "UnsupportedRequestMethod",
    "MiddlewareError",
    "Deserialization",
    "Serialization",
    "Args",
    "MissingArg",
    "Response",
};

// Bound to RequestFailureKind in the same way; index 7, for example, is Status.
constexpr std::array<std::string_view, 9> kFailureNames{
    "Timeout", "Request",       "Redirect", "Body",    "Decode",
    "Connect", "Serialization", "Status",   "Builder",
};

// Compact output. The replace handler substitutes invalid UTF-8, where the library's default
// handler would throw in the middle of reporting an error.
std::string dump(const JsonValue& value) {
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// {"Name": content}, the form in which enumerations with content travel.
template <class ReadContent>
bool read_tagged(JsonReader& r, std::span<const std::string_view> names,
                 ReadContent&& read_content) {
    int c = r.peek();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    // A bare string is the form of a variant without content. The name is still looked up first,
    // so an unknown one is reported as such, and a known one fails because every kind here needs
    // content.
    if (c == '"') {
        r.advance();
        std::size_t index = 0;
        if (!read_variant_name(r, names, index)) return false;
        return r.fail_here("invalid type: unit variant, expected newtype variant");
    }
    if (c != '{') return r.fail_peek("expected value");
    if (!r.enter()) return false;
    r.advance();
    c = r.peek();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '"') return r.invalid_type("variant identifier");
    r.advance();
    std::size_t index = 0;
    // The order follows the text: name, colon, content. read_content gets the name's index in
    // names and must consume exactly one value, leaving the reader before the closing brace.
    if (!read_variant_name(r, names, index) || !r.colon() || !read_content(r, index)) {
        return false;
    }
    r.leave();
    // Only one key is allowed, so a comma after the content is a fault just like any other byte
    // that is not the brace.
    c = r.peek();
    if (c == '}') {
        r.advance();
        return true;
    }
    return r.fail_here(c < 0 ? "EOF while parsing an object" : "expected value");
}

// Holds a ServerError's fields while read_record fills them by name; the outer error takes them
// over only after the whole record was read.
struct ServerErrorContent {
    std::string message;
    std::uint16_t code = 0;
    // Being optional, this field may be missing, and a null also reads as no details.
    std::optional<JsonValue> details;
};

// Reads the pair of text and status code, such as ["Not Found",404], into the failure.
bool read_status(JsonReader& r, RequestFailure& out) {
    static constexpr std::string_view kExpected =
        "tuple variant RequestFailure::Status with 2 elements";
    int c = r.peek();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '[') return r.invalid_type(kExpected);
    if (!r.enter()) return false;
    r.advance();
    bool first = true;
    bool ok = true;
    for (std::size_t k = 0; k < 2 && ok; ++k) {
        int next = r.next_element(first);
        if (next == 0) {
            // For ["Not Found"] the array ends at k = 1, giving "invalid length 1". fail() returns
            // false, which also stops the loop.
            ok = r.fail(fmt::format("invalid length {}, expected {}", k, kExpected));
        } else {
            ok = next > 0 && (k == 0 ? read_value(r, out.text) : read_value(r, out.status));
        }
    }
    r.leave();
    // end_array stands first so that it runs even after a fault. The length fault was recorded
    // without a place, and fix_position then gives it the position reached here.
    ok = r.end_array() && ok;
    if (!ok) r.fix_position();
    return ok;
}

// Fills only the members that belong to the kind found. {"Request":{"Status":["Not Found",404]}}
// passes through read_tagged twice and ends in read_status, while {"MissingArg":"id"} puts its
// string straight into message.
bool read_error(JsonReader& r, ServerCallError& out) {
    return read_tagged(r, kKindNames, [&](JsonReader& reader, std::size_t index) {
        out.kind = static_cast<ServerCallErrorKind>(index);
        if (out.kind == ServerCallErrorKind::ServerError) {
            static constexpr std::array fields{
                field<&ServerErrorContent::message>("message"),
                field<&ServerErrorContent::code>("code"),
                field<&ServerErrorContent::details>("details"),
            };
            ServerErrorContent content;
            if (!read_record(reader, content, "ServerError", fields)) return false;
            out.message = std::move(content.message);
            out.code = content.code;
            out.details = std::move(content.details);
            return true;
        }
        if (out.kind == ServerCallErrorKind::Request) {
            return read_tagged(reader, kFailureNames, [&](JsonReader& inner, std::size_t k) {
                out.request.kind = static_cast<RequestFailureKind>(k);
                if (out.request.kind == RequestFailureKind::Status)
                    return read_status(inner, out.request);
                return read_value(inner, out.request.text);
            });
        }
        return read_value(reader, out.message);
    });
}

}  // namespace

// Indexes without a range check, so kind must be a declared enumerator.
std::string_view kind_name(ServerCallErrorKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view kind_name(RequestFailureKind kind) {
    return kFailureNames[static_cast<std::size_t>(kind)];
}

std::string RequestFailure::display() const {
    switch (kind) {
        case RequestFailureKind::Timeout:
            return fmt::format("error timing out: {}", text);
        case RequestFailureKind::Request:
            return fmt::format("error sending request: {}", text);
        case RequestFailureKind::Redirect:
            return fmt::format("error following redirect: {}", text);
        case RequestFailureKind::Body:
            return fmt::format("request or response body error: {}", text);
        case RequestFailureKind::Decode:
            return fmt::format("error decoding response body: {}", text);
        case RequestFailureKind::Connect:
            return fmt::format("error upgrading connection: {}", text);
        case RequestFailureKind::Serialization:
            return fmt::format("error serializing request body: {}", text);
        case RequestFailureKind::Status:
            return fmt::format("error receiving status code: {} ({})", text, status);
        case RequestFailureKind::Builder:
            return fmt::format("error building request: {}", text);
    }
    // Reached only with a value outside the enumeration, as each case returns.
    return text;
}

ServerCallError ServerCallError::server_error(std::string message, std::uint16_t code,
                                              std::optional<JsonValue> details) {
    ServerCallError e;
    e.kind = ServerCallErrorKind::ServerError;
    e.message = std::move(message);
    e.code = code;
    e.details = std::move(details);
    return e;
}

// Leaves message empty; the description lives in request.text.
ServerCallError ServerCallError::request_failed(RequestFailure failure) {
    ServerCallError e;
    e.kind = ServerCallErrorKind::Request;
    e.request = std::move(failure);
    return e;
}

ServerCallError ServerCallError::deserialization(std::string message) {
    return of_kind(ServerCallErrorKind::Deserialization, std::move(message));
}

// Suits the kinds whose content is a single string. With Request the text would land in message,
// which neither text() nor write_cbor uses for that kind.
ServerCallError ServerCallError::of_kind(ServerCallErrorKind kind, std::string text) {
    ServerCallError e;
    e.kind = kind;
    e.message = std::move(text);
    return e;
}

std::string ServerCallError::text() const {
    switch (kind) {
        // The code is not shown. Without details, message "boom" gives "error running server
        // function: boom (details: None)".
        case ServerCallErrorKind::ServerError:
            return fmt::format("error running server function: {} (details: {})", message,
                               details ? dump(*details) : std::string("None"));
        case ServerCallErrorKind::Request:
            // The result ends in a blank, which counts when the whole text is compared.
            return fmt::format("error reaching server to call server function: {} ",
                               request.display());
        case ServerCallErrorKind::StreamError:
            return fmt::format("error reading response body stream: {}", message);
        case ServerCallErrorKind::Registration:
            return fmt::format("error while trying to register the server function: {}", message);
        case ServerCallErrorKind::UnsupportedRequestMethod:
            return fmt::format("error trying to build `HTTP` method request: {}", message);
        case ServerCallErrorKind::MiddlewareError:
            return fmt::format("error running middleware: {}", message);
        case ServerCallErrorKind::Deserialization:
            return fmt::format("error deserializing server function results: {}", message);
        case ServerCallErrorKind::Serialization:
            return fmt::format("error serializing server function arguments: {}", message);
        case ServerCallErrorKind::Args:
            return fmt::format("error deserializing server function arguments: {}", message);
        case ServerCallErrorKind::MissingArg:
            return fmt::format("missing argument {}", message);
        case ServerCallErrorKind::Response:
            return fmt::format("error creating response {}", message);
    }
    return message;
}

std::expected<ServerCallError, std::string> server_call_error_from_data(const JsonValue& data) {
    // Must outlive the reader, which keeps only a view of it.
    std::string text = dump(data);
    JsonReader reader(text);
    ServerCallError error;
    if (!read_error(reader, error) || !reader.end()) {
        // Line and column would refer to the temporary dump, not to anything the caller has, so
        // only the message is passed on.
        return std::unexpected(reader.error().message);
    }
    return error;
}

void write_cbor(CborWriter& w, const ServerCallError& error) {
    // A CBOR map announces its number of entries before them, so each count given here must match
    // the writes that follow.
    w.map(1);
    w.text(kind_name(error.kind));
    switch (error.kind) {
        case ServerCallErrorKind::ServerError:
            // The count is 3 or 2 by the same test that later decides whether details are written;
            // change both together.
            w.map(error.details ? 3 : 2);
            w.text("message");
            w.text(error.message);
            w.text("code");
            w.unsigned_integer(error.code);
            if (error.details) {
                w.text("details");
                w.value(*error.details);
            }
            return;
        case ServerCallErrorKind::Request:
            w.map(1);
            w.text(kind_name(error.request.kind));
            // Status alone carries a pair, in the order that read_status expects: text, then code.
            if (error.request.kind == RequestFailureKind::Status) {
                w.array(2);
                w.text(error.request.text);
                w.unsigned_integer(error.request.status);
            } else {
                w.text(error.request.text);
            }
            return;
        default:
            w.text(error.message);
            return;
    }
}

}  // namespace tessarin::models
