/*
 * Converts between bytes and padded Base64 text. Encoding packs three bytes into four characters
 * of six bits, and decoding shifts the characters through a small bit accumulator using a table
 * built from the same alphabet. Decoding is strict: white space, missing or misplaced padding and
 * stray trailing bits are errors that name the length or offset.
 */
#include "services/base64.h"

#include <fmt/format.h>

#include <array>

namespace tessarin::services {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time. Bytes outside it keep -1, "=" among them, which is why
// decoding handles padding apart.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

// Shows control characters, spaces and non-ASCII bytes in hex, so the error message stays
// readable.
std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A lone "M" (0x4D) is filled with zero bits to 19 and 16, giving "TQ==".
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
    // The length is a multiple of 4 here, so a text that is not empty has a second to last
    // character. At most two "=" count as padding; in "T===" the one at offset 1 is reported as
    // misplaced.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_chars = text.size() - padding;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const std::int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        if (v < 0) {
            if (text[i] == '=') {
                return std::unexpected(
                    fmt::format("invalid Base64: misplaced padding at offset {}", i));
            }
            return std::unexpected(
                fmt::format("invalid Base64: {} at offset {}", describe(text[i]), i));
        }
        // In "TQ==" the values 19 and 16 make 1232 with 12 bits; the top eight give 77, "M", and
        // the low four stay in acc.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // "TR==" would also yield "M" but leaves a 1 in the unused bits. Refusing it leaves one
    // accepted text for each byte sequence.
    if (acc != 0) {
        return std::unexpected(
            fmt::format("invalid Base64: non-zero unused bits in the last character at offset {}",
                        data_chars - 1));
    }
    return out;
}

}  // namespace tessarin::services
