/*
 * Turns bytes into padded Base64 text and back. The two decoders only settle where the characters
 * end and how forgiving to be, then hand the text to decode_chars(), which rebuilds the bytes
 * through a lookup table made from the same alphabet the encoder uses. A refusal comes back as a
 * message in the std::expected, and offsets in it count from the start of the text as given,
 * blanks included.
 */
#include "text/base64.h"

#include <fmt/format.h>

#include <array>

namespace tessarin::text {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Filled at compile time: 'A' maps to 0, '/' to 63 and any byte outside the alphabet to -1. With
// 256 entries every unsigned char is a valid index.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        // The cast matters where char is signed: a byte above 0x7F would otherwise be a negative
        // index.
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

// Blanks, control characters and bytes above 0x7E are shown in hexadecimal, so the message itself
// stays printable ASCII; a space reads "byte 0x20".
std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Decodes text[0, end), where no padding may stand. Blanks are skipped when
// `skip_blanks`; `check_unused` refuses a last character with bits set that
// no byte uses.
std::expected<std::vector<std::uint8_t>, std::string> decode_chars(std::string_view text,
                                                                   std::size_t end,
                                                                   bool skip_blanks,
                                                                   bool check_unused) {
    std::vector<std::uint8_t> out;
    // An upper bound for any `end`: 7 characters hold 42 bits, so 5 whole bytes, and 7 / 4 * 3 + 2
    // is 5.
    out.reserve(end / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const std::int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        if (v < 0) {
            if (skip_blanks && is_blank(text[i])) continue;
            if (text[i] == '=') {
                return std::unexpected(
                    fmt::format("invalid Base64: misplaced padding at offset {}", i));
            }
            return std::unexpected(
                fmt::format("invalid Base64: {} at offset {}", describe(text[i]), i));
        }
        last = i;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // For "TWE=", 'T' (19) and 'W' (22) give 1238 in 12 bits: 1238 >> 4 is 77, 'M', and 6
        // stays behind. 'E' (4) makes that 388 in 10 bits: 388 >> 2 is 97, 'a', and 0 stays.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            // Drops the bits already written, so that after the loop acc holds nothing but the
            // unused ones.
            acc &= (1u << bits) - 1;
        }
    }
    // "TWF=" would also give "Ma", but leaves acc at 1, so the strict decoder refuses it.
    if (check_unused && acc != 0) {
        return std::unexpected(fmt::format(
            "invalid Base64: non-zero unused bits in the last character at offset {}", last));
    }
    return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because size() - 3 would wrap around for fewer than three bytes.
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // Eight bits need two characters, the second filled up with four zero bits: "M" becomes
    // "TQ==".
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::unexpected(fmt::format(
            "invalid Base64: length {} is not a multiple of 4 (missing padding?)", text.size()));
    }
    std::size_t padding = 0;
    // The length is a multiple of 4 and not zero here, so size() - 2 is in range. At most two "="
    // are taken off; in "A===" the one left at offset 1 is refused by decode_chars().
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    return decode_chars(text, text.size() - padding, false, true);
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_lenient(std::string_view text) {
    std::size_t end = text.size();
    std::size_t chars = 0;
    for (char c : text) chars += is_blank(c) ? 0 : 1;
    // Up to two "=" at the end (blanks between them allowed) are padding
    // when they complete a group of four; without padding, the length alone
    // says how many bytes the last group holds.
    std::size_t padding = 0;
    // Otherwise a "=" stays in the text and decode_chars() refuses it, as in "TQ=".
    if (chars % 4 == 0) {
        for (std::size_t i = end; i > 0 && padding < 2; --i) {
            const char c = text[i - 1];
            if (is_blank(c)) continue;
            if (c != '=') break;
            ++padding;
            // Ends the text before this "=": "TQ = =" is cut to "TQ ", whose blank decode_chars()
            // skips.
            end = i - 1;
        }
    }
    // A single character left over carries 6 bits, too few for a byte.
    if ((chars - padding) % 4 == 1) {
        return std::unexpected(fmt::format(
            "invalid Base64: {} characters cannot encode whole bytes", chars - padding));
    }
    return decode_chars(text, end, true, false);
}

}  // namespace tessarin::text
