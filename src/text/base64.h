#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The strict reading of that form: the length must be a multiple of 4 with
// the padding in place, no other characters (no line breaks or blanks), and
// the unused bits of the last character must be zero, so every byte string
// has exactly one accepted text.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// The reading a browser gives a base64 data: URL: ASCII white space anywhere
// is skipped (mail wraps Base64 at 76 characters), the padding may be left
// out, and the unused bits of the last character are ignored. Any other
// character, or a length no byte string encodes to, is refused.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_lenient(std::string_view text);

}  // namespace tessarin::text
