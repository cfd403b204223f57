#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarin::app {

// Bounds of what one request may hold before the listener reads it whole.
// A line, request line or header field, holds 8 KiB with its line end: the
// HTTP library reads no longer line.
inline constexpr std::size_t kMaxRequestLine = 8 * 1024 - 2;
inline constexpr std::size_t kMaxHeaderLine = 8 * 1024 - 2;
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 64;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// The only POST targets the listener answers; every other POST is refused
// before its body is read.
bool post_allowed(std::string_view path);

// A request head that may be served: rewritten in one canonical form (CRLF
// line ends, origin-form target, one Host), so that the HTTP library reads
// exactly what was checked here.
struct AcceptedHead {
    std::string head;
    std::size_t body_length = 0;
    bool keep_alive = true;
    bool expects_continue = false;
    // The sign-in redirect or one of the two sign-in functions, which are
    // served by workers of their own.
    bool sign_in = false;
};

// A request refused before its body is read; the connection is closed after
// the answer.
struct RefusedHead {
    int status = 400;
    std::string reason;  // "Bad Request"
    std::string text;    // the answer's body
};

using HeadVerdict = std::variant<AcceptedHead, RefusedHead>;

// Where a complete head ends in `buffer` (the offset just past its blank
// line), or none while it is incomplete.
std::optional<std::size_t> head_end(std::string_view buffer);

// The answer for a buffer that still holds no complete head: none while it
// may still become one, else the refusal (request line or head too long).
std::optional<RefusedHead> incomplete_head_verdict(std::string_view buffer);

// Checks a complete head (with its blank line) against the bounds, the
// allowed methods and targets and this listener's own host names.
HeadVerdict check_head(std::string_view head, int own_port);

// "HTTP/1.1 <status> <reason>" with a plain-text body and "Connection: close".
std::string refusal_answer(const RefusedHead& refused);

}  // namespace tessarin::app
