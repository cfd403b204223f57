#include "text/trim.h"

#include <cstddef>
#include <cstdint>

namespace tessarin::text {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length; length 0 when the bytes
// there are not one well-formed sequence of at most three bytes (every
// white-space code point fits in three).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<std::uint8_t>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]) & 0x3F; };
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        char32_t c = (char32_t(b0 & 0x1F) << 6) | bits(1);
        return c >= 0x80 ? std::pair{c, std::size_t{2}} : std::pair{char32_t{0}, std::size_t{0}};
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(bits(1)) << 6) | bits(2);
        return c >= 0x800 ? std::pair{c, std::size_t{3}} : std::pair{char32_t{0}, std::size_t{0}};
    }
    return {0, 0};
}

// The start of the sequence that ends just before `end`, if it is one of at
// most three bytes.
std::size_t sequence_start(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 3 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

}  // namespace

std::string_view trim_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [c, len] = decode_at(s, begin);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t start = sequence_start(s, end);
        if (start < begin) break;
        auto [c, len] = decode_at(s, start);
        if (len == 0 || start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace tessarin::text
