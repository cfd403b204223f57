#include "services/autodiscover_xml.h"

#include <string>

#include "services/autodiscover.h"

namespace tessarin::services {

namespace {

// Finds the first occurrence of a needle at or after a position, remembering
// the last answer: the positions asked for only grow, so a remembered
// occurrence at or after the new position is still the first one, and the
// whole document is scanned at most once per needle.
class ForwardFinder {
public:
    ForwardFinder(std::string_view haystack, std::string_view needle)
        : haystack_(haystack), needle_(needle) {}

    std::size_t find(std::size_t from) {
        if (known_ && (last_ == std::string_view::npos || last_ >= from)) return last_;
        last_ = haystack_.find(needle_, from);
        known_ = true;
        return last_;
    }

private:
    std::string_view haystack_;
    std::string_view needle_;
    std::size_t last_ = 0;
    bool known_ = false;
};

// The code point at the start of `s` when it is Unicode white space, with
// its length in bytes; 0 otherwise.
std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    char32_t cp = 0;
    std::size_t len = 0;
    if (c0 >= 0xC0 && c0 < 0xE0 && s.size() >= 2) {
        cp = ((c0 & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F);
        len = 2;
    } else if (c0 >= 0xE0 && c0 < 0xF0 && s.size() >= 3) {
        cp = ((c0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(s[2]) & 0x3F);
        len = 3;
    } else {
        return 0;
    }
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return space ? len : 0;
}

// The same at the end of `s`.
std::size_t trailing_space(std::string_view s) {
    if (s.empty()) return 0;
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) return leading_space(s.substr(s.size() - 1));
    // Step back over continuation bytes to the start of the last sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           s.size() - start < 4) {
        --start;
    }
    const std::size_t len = leading_space(s.substr(start));
    return len == s.size() - start ? len : 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = leading_space(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

std::optional<std::string_view> extract_section(std::string_view xml, std::string_view tag,
                                                std::string_view kind) {
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    const std::string attribute = "type=\"" + std::string(kind) + "\"";
    ForwardFinder opens(xml, open), closes(xml, close), ends(xml, ">"), attributes(xml, attribute);
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = opens.find(pos);
        if (start == std::string_view::npos) return std::nullopt;
        const std::size_t end = closes.find(start);
        // No closing text after this opening means none after any later one.
        if (end == std::string_view::npos) return std::nullopt;
        const std::size_t candidate_end = end + close.size();
        // The closing text holds a ">", so the opening tag ends inside the candidate.
        const std::size_t tag_end = ends.find(start);
        const std::size_t attr = attributes.find(start);
        if (attr != std::string_view::npos && attr + attribute.size() <= tag_end &&
            tag_end < candidate_end) {
            return xml.substr(start, candidate_end - start);
        }
        pos = start + open.size();
    }
}

std::optional<std::string_view> extract_tag(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t content = start + open.size();
    const std::size_t end = text.find(close, content);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view value = trim_unicode(text.substr(content, end - content));
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> read_port(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t(1) << 32) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::expected<models::DiscoveredConfig, std::string> parse_autoconfig_xml(std::string_view xml) {
    models::DiscoveredConfig config;
    config.server.imap_tls = true;
    config.server.smtp_tls = true;
    config.auth_method = "password";
    config.server.imap_port = 993;
    config.server.smtp_port = 587;
    auto read_server = [](std::string_view section, std::string& host, std::int32_t& port) {
        if (auto h = extract_tag(section, "hostname")) host = std::string(*h);
        if (auto p = extract_tag(section, "port")) {
            if (auto n = read_port(*p)) port = *n;
        }
    };
    if (auto imap = extract_section(xml, "incomingServer", "imap")) {
        read_server(*imap, config.server.imap_host, config.server.imap_port);
    }
    if (auto smtp = extract_section(xml, "outgoingServer", "smtp")) {
        read_server(*smtp, config.server.smtp_host, config.server.smtp_port);
    }
    if (config.server.imap_host.empty() || config.server.smtp_host.empty()) {
        return std::unexpected(std::string("Incomplete autoconfig data"));
    }
    // The hosts are stored as the account's servers: nothing but host names.
    if (!is_dns_host_name(config.server.imap_host) || !is_dns_host_name(config.server.smtp_host)) {
        return std::unexpected(std::string("Invalid host name in autoconfig data"));
    }
    return config;
}

}  // namespace tessarin::services
