/*
 * Decides from raw bytes whether an HTTP request may be served, before its body is looked at.
 * head_end finds the blank line that closes a head, and incomplete_head_verdict bounds a buffer
 * that has none yet. A complete head goes to check_head, which returns either a rewritten head or
 * a refusal that refusal_answer turns into a full response. The functions share no state and parse
 * through views into the caller's buffer, while the results own their strings and may outlive it.
 */
#include "main/request_head.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "text/sign_in.h"

namespace tessarin::app {

namespace {

constexpr std::string_view kSignInPaths[] = {text::kStartOAuthFlowPath,
                                             text::kCheckOAuthResultPath};

RefusedHead refuse(int status, std::string reason, std::string text) {
    return RefusedHead{status, std::move(reason), std::move(text)};
}

RefusedHead header_fields_too_large() {
    return refuse(431, "Request Header Fields Too Large", "Request Header Fields Too Large");
}

RefusedHead bad_request(std::string_view why) {
    return refuse(400, "Bad Request", fmt::format("Bad Request: {}", why));
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 maps capitals onto small letters ('G', 0x47, becomes 0x67), so one range
    // test covers both cases; no byte outside the two alphabets lands in it.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return is_token_char(static_cast<unsigned char>(c));
    });
}

// Field values may hold visible characters, spaces, tabs and bytes above
// 0x7F; any other control character is refused.
bool is_field_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        // As a signed char, a byte above 0x7F would be negative and fail the 0x20 test.
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

// Stricter than a field value: space and tab are refused too, while bytes above 0x7F still pass.
bool is_target(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c != 0x7F;
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits the head into lines without their CRLF or LF ends; the blank line
// that ends the head is not included.
std::vector<std::string_view> head_lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        auto lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        // Only one CR belongs to the line end. A second one stays in the line, where check_head
        // refuses it as a control character or as part of a malformed token.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Stopping here means no returned line is empty, which lets check_head call front() on
        // each of them.
        if (line.empty()) break;
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    return lines;
}

// The port must be present and the text must match whole, so "localhost" alone, another port or a
// "user@" prefix is not accepted.
bool own_authority(std::string_view authority, int own_port) {
    const std::string host = lower(authority);
    return host == fmt::format("127.0.0.1:{}", own_port) ||
           host == fmt::format("localhost:{}", own_port);
}

}  // namespace

bool post_allowed(std::string_view path) {
    return std::find(std::begin(kSignInPaths), std::end(kSignInPaths), path) !=
           std::end(kSignInPaths);
}

std::optional<std::size_t> head_end(std::string_view buffer) {
    // Leading blank lines before a request are ignored, as HTTP allows.
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
    // Each LF is tested for a blank line right after it, in either line-end style. In "GET /
    // HTTP/1.1\r\n\r\n" the LF at 15 is followed by CR and LF at 16 and 17, so the result is 18.
    // The offset counts from the start of the buffer, including the blank lines skipped above.
    for (std::size_t pos = buffer.find('\n', start); pos != std::string_view::npos;
         pos = buffer.find('\n', pos + 1)) {
        if (pos + 1 < buffer.size() && buffer[pos + 1] == '\n') return pos + 2;
        if (pos + 2 < buffer.size() && buffer[pos + 1] == '\r' && buffer[pos + 2] == '\n') {
            return pos + 3;
        }
    }
    return std::nullopt;
}

std::optional<RefusedHead> incomplete_head_verdict(std::string_view buffer) {
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
    const std::string_view rest = buffer.substr(start);
    const auto line_end = rest.find('\n');
    // With no LF yet, line_end is npos and the view covers everything received, so an endless
    // request line is caught while still arriving.
    std::string_view request_line = rest.substr(0, line_end);
    if (request_line.ends_with('\r')) request_line.remove_suffix(1);
    if (request_line.size() > kMaxRequestLine) {
        return refuse(414, "URI Too Long", "URI Too Long");
    }
    if (rest.size() > kMaxHeadBytes) return header_fields_too_large();
    // A header line that is already too long, finished or not.
    if (line_end != std::string_view::npos) {
        std::string_view fields = rest.substr(line_end + 1);
        while (!fields.empty()) {
            const auto lf = fields.find('\n');
            std::string_view line = fields.substr(0, lf);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.size() > kMaxHeaderLine) return header_fields_too_large();
            // The last line is still unfinished; it was within bounds so far, and more bytes may
            // follow.
            if (lf == std::string_view::npos) break;
            fields.remove_prefix(lf + 1);
        }
    }
    return std::nullopt;
}

// The order of the checks decides which status a request with several faults gets: size and syntax
// come first, then the host, the method and the body's length.
HeadVerdict check_head(std::string_view head, int own_port) {
    while (!head.empty() && (head.front() == '\r' || head.front() == '\n')) head.remove_prefix(1);
    const auto lines = head_lines(head);
    if (lines.empty()) return bad_request("empty request");
    if (lines.front().size() > kMaxRequestLine) return refuse(414, "URI Too Long", "URI Too Long");
    // The subtraction leaves out the request line and cannot wrap, because lines is not empty
    // here.
    if (head.size() > kMaxHeadBytes || lines.size() - 1 > kMaxHeaderCount) {
        return header_fields_too_large();
    }

    // Request line: method, target and version, one space apart.
    const std::string_view request_line = lines.front();
    const auto sp1 = request_line.find(' ');
    // A missing first space is passed on as npos, so the test below covers both missing spaces; a
    // third space is refused as well.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos ||
        request_line.find(' ', sp2 + 1) != std::string_view::npos) {
        return bad_request("malformed request line");
    }
    const std::string_view method = request_line.substr(0, sp1);
    std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = request_line.substr(sp2 + 1);
    if (!is_token(method)) return bad_request("malformed method");
    if (!is_target(target)) return bad_request("malformed target");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // "HTTP/2.0" gets 505, while "http/1.1" is malformed, since the comparison is
        // case-sensitive.
        if (version.starts_with("HTTP/")) {
            return refuse(505, "HTTP Version Not Supported", "HTTP Version Not Supported");
        }
        return bad_request("malformed version");
    }

    // Header fields, checked before any of them is believed.
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::size_t host_count = 0;
    std::optional<std::string_view> host;
    std::optional<std::string_view> content_length;
    bool chunked_or_coded = false;
    std::optional<std::string_view> connection;
    std::optional<std::string_view> expect;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        // A line starting with a blank would continue the previous field for a parser that
        // supports folding, so it could be read in two ways.
        if (line.front() == ' ' || line.front() == '\t') return bad_request("folded header line");
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return bad_request("header line without a colon");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        // A space before the colon fails here as well, because a space is not a token character.
        if (!is_token(name)) return bad_request("malformed header name");
        if (!is_field_value(value)) return bad_request("control character in a header value");
        // As rewritten below: "name: value".
        if (name.size() + 2 + value.size() > kMaxHeaderLine) return header_fields_too_large();
        const std::string key = lower(name);
        if (key == "host") {
            ++host_count;
            host = value;
        } else if (key == "content-length") {
            // Repeats are compared as text: "5" twice passes, "5" and "05" conflict.
            if (content_length && *content_length != value) {
                return bad_request("conflicting Content-Length");
            }
            content_length = value;
        } else if (key == "transfer-encoding") {
            chunked_or_coded = true;
        } else if (key == "connection") {
            connection = value;
        } else if (key == "expect") {
            expect = value;
        }
        fields.emplace_back(name, value);
    }
    // Two Host fields are refused even when they are equal.
    if (host_count > 1) return bad_request("more than one Host header");

    // An absolute-form target names the host itself; it must be this one.
    std::optional<std::string> authority;
    if (!target.starts_with('/')) {
        const auto scheme_end = target.find("://");
        if (target == "*" || scheme_end == std::string_view::npos) {
            // Other methods go on without an error here, and once the host is accepted they get
            // 405 instead.
            if (method == "GET" || method == "HEAD" || method == "POST") {
                return bad_request("malformed target");
            }
        } else {
            std::string_view rest = target.substr(scheme_end + 3);
            const auto path_start = rest.find_first_of("/?#");
            authority = std::string(rest.substr(0, path_start));
            if (lower(target.substr(0, scheme_end)) != "http" ||
                !own_authority(*authority, own_port)) {
                return refuse(403, "Forbidden", "Forbidden");
            }
            target =
                path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
        }
    }
    if (!authority) {
        // With an absolute-form target the Host field is not compared, because the rewrite below
        // replaces it with the authority.
        if (!host || !own_authority(*host, own_port)) return refuse(403, "Forbidden", "Forbidden");
    }

    std::string path_only(target.substr(0, target.find_first_of("?#")));
    const bool allowed =
        method == "GET" || method == "HEAD" || (method == "POST" && post_allowed(path_only));
    if (!allowed) return refuse(405, "Method Not Allowed", "Method Not Allowed");

    AcceptedHead accepted;
    // A POST that got this far has one of the sign-in paths, so the method alone is enough.
    accepted.sign_in = method == "POST" || path_only == "/oauth/callback";
    if (chunked_or_coded) return refuse(411, "Length Required", "Length Required");
    if (content_length) {
        std::size_t length = 0;
        const auto* begin = content_length->data();
        const auto* end = begin + content_length->size();
        // For an unsigned type from_chars takes digits only, with no sign or leading space, and
        // stops at the first other character. "12a" therefore leaves ptr before end and is refused
        // as malformed, while a number too big for size_t is answered as too large.
        const auto [ptr, ec] = std::from_chars(begin, end, length);
        if (ec == std::errc::result_out_of_range) {
            return refuse(413, "Payload Too Large", "Payload Too Large");
        }
        if (content_length->empty() || ec != std::errc() || ptr != end) {
            return bad_request("malformed Content-Length");
        }
        if (length > kMaxBodyBytes) return refuse(413, "Payload Too Large", "Payload Too Large");
        accepted.body_length = length;
    }
    if (expect) {
        if (lower(*expect) != "100-continue") {
            return refuse(417, "Expectation Failed", "Expectation Failed");
        }
        // Without a body there is nothing for the client to hold back, so no interim answer is
        // needed.
        accepted.expects_continue = accepted.body_length > 0;
    }
    const std::string connection_value = connection ? lower(*connection) : std::string();
    // HTTP/1.1 connections persist unless "close" is asked for; HTTP/1.0 ones persist only on
    // request.
    accepted.keep_alive = version == "HTTP/1.1"
                              ? connection_value.find("close") == std::string::npos
                              : connection_value.find("keep-alive") != std::string::npos;

    // An absolute-form target without a path is empty by now and is written as "/".
    std::string out = fmt::format("{} {} {}\r\n", method, target.empty() ? "/" : target, version);
    if (authority) out += fmt::format("Host: {}\r\n", *authority);
    for (const auto& [name, value] : fields) {
        const std::string key = lower(name);
        // Expect is dropped since expects_continue carries it; Host is dropped only when the
        // authority has already been written in its place.
        if (key == "expect" || (authority && key == "host")) continue;
        out += fmt::format("{}: {}\r\n", name, value);
    }
    out += "\r\n";
    accepted.head = std::move(out);
    return accepted;
}

std::string refusal_answer(const RefusedHead& refused) {
    std::string extra;
    // HTTP requires an Allow field in a 405 answer.
    if (refused.status == 405) extra = "Allow: GET, HEAD\r\n";
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
        "{}Connection: close\r\n\r\n{}",
        refused.status, refused.reason, refused.text.size(), extra, refused.text);
}

}  // namespace tessarin::app
