/*
 * Encodes values as CBOR bytes appended to out_. Strings, integers and containers start with head,
 * which packs the type and a length or number into as few bytes as possible, and value walks a
 * JSON tree and picks the matching method for each node. A map or array writes only its count, so
 * the caller must follow it with exactly that many pairs or elements; nothing here checks this.
 */
#include "models/cbor_writer.h"

#include <bit>
#include <cmath>

namespace tessarin::models {

namespace {

// The binary16 form of `value` when it holds the value exactly.
bool to_half(float value, std::uint16_t& half) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    int exponent = static_cast<int>((bits >> 23) & 0xFF);
    std::uint32_t mantissa = bits & 0x7FFFFF;
    // Zero is handled first and keeps its sign, so -0.0 becomes 0x8000.
    if (exponent == 0 && mantissa == 0) {
        half = sign;
        return true;
    }
    if (exponent == 0xFF) {  // infinity; NaN is handled by the caller
        half = static_cast<std::uint16_t>(sign | 0x7C00);
        return true;
    }
    if (exponent == 0) return false;  // binary32 subnormals are far below binary16's range
    int e = exponent - 127;
    if (e >= -14 && e <= 15) {
        // binary16 keeps 10 of the 23 mantissa bits, so the low 13 must be zero or the value would
        // change. For 1.5, e is 0 and the mantissa 0x400000, which gives 0x3C00 | 0x200 = 0x3E00.
        if (mantissa & 0x1FFF) return false;
        half = static_cast<std::uint16_t>(sign | ((e + 15) << 10) | (mantissa >> 13));
        return true;
    }
    if (e >= -24 && e < -14) {
        // These values are binary16 subnormals, whole multiples of 2^-24 with no implicit leading
        // bit, so that bit is made explicit before shifting. For 2^-24 itself, e is -24 and the
        // shift 23, which leaves 1. A set bit among those shifted out means the value does not
        // fit.
        std::uint32_t full = mantissa | 0x800000;
        int shift = -(e + 1);
        if (full & ((1u << shift) - 1)) return false;
        half = static_cast<std::uint16_t>(sign | (full >> shift));
        return true;
    }
    return false;
}

}  // namespace

void CborWriter::head(std::uint8_t major, std::uint64_t argument) {
    auto initial = static_cast<std::uint8_t>(major << 5);
    // Writes the low bytes of the argument, most significant first, as CBOR requires.
    auto put = [&](int bytes) {
        for (int k = bytes - 1; k >= 0; --k) {
            out_.push_back(static_cast<std::uint8_t>(argument >> (8 * k)));
        }
    };
    // The low five bits of the first byte hold the argument itself below 24; 24 to 27 announce 1,
    // 2, 4 or 8 bytes after it. Under major type 0, 23 is the single byte 0x17, 24 is 0x18 0x18
    // and 500 is 0x19 0x01 0xF4.
    if (argument < 24) {
        out_.push_back(static_cast<std::uint8_t>(initial | argument));
    } else if (argument <= 0xFF) {
        out_.push_back(initial | 24);
        put(1);
    } else if (argument <= 0xFFFF) {
        out_.push_back(initial | 25);
        put(2);
    } else if (argument <= 0xFFFFFFFF) {
        out_.push_back(initial | 26);
        put(4);
    } else {
        out_.push_back(initial | 27);
        put(8);
    }
}

void CborWriter::text(std::string_view value) {
    // The length counts bytes, not characters, and the bytes are copied without a check that they
    // are valid UTF-8.
    head(3, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

// A negative number is stored under major type 1 as -1 - value: -500 becomes 499, written 0x39
// 0x01 0xF3.
void CborWriter::integer(std::int64_t value) {
    if (value >= 0) {
        head(0, static_cast<std::uint64_t>(value));
    } else {
        // -1 - value, computed without overflow for the smallest value.
        head(1, ~static_cast<std::uint64_t>(value));
    }
}

void CborWriter::floating(double value) {
    auto single = static_cast<float>(value);
    // The round trip through float shows whether the narrower width loses anything. 1.5 ends up in
    // 3 bytes, 100000.0 in 5 because it exceeds binary16's range, and 0.1 in 9.
    bool fits_single = static_cast<double>(single) == value;
    std::uint16_t half = 0x7E00;  // the canonical NaN
    // NaN needs its own test because it never equals itself, so fits_single is false for it. The
    // test comes first and skips to_half, leaving half at its preset value, so a NaN's sign and
    // payload are not kept.
    if (std::isnan(value) || (fits_single && to_half(single, half))) {
        out_.push_back(0xF9);
        out_.push_back(static_cast<std::uint8_t>(half >> 8));
        out_.push_back(static_cast<std::uint8_t>(half));
        return;
    }
    if (fits_single) {
        auto bits = std::bit_cast<std::uint32_t>(single);
        out_.push_back(0xFA);
        for (int k = 3; k >= 0; --k) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
        return;
    }
    auto bits = std::bit_cast<std::uint64_t>(value);
    out_.push_back(0xFB);
    for (int k = 7; k >= 0; --k) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
}

void CborWriter::value(const JsonValue& v) {
    switch (v.type()) {
        case JsonValue::value_t::null:
        // A discarded value still writes an item, which keeps the count of an enclosing array or
        // map right.
        case JsonValue::value_t::discarded:
            null();
            return;
        case JsonValue::value_t::boolean:
            boolean(v.get<bool>());
            return;
        // Kept apart from signed numbers so that values above the int64 maximum are written
        // unchanged.
        case JsonValue::value_t::number_unsigned:
            unsigned_integer(v.get<std::uint64_t>());
            return;
        case JsonValue::value_t::number_integer:
            integer(v.get<std::int64_t>());
            return;
        case JsonValue::value_t::number_float:
            floating(v.get<double>());
            return;
        case JsonValue::value_t::string:
            text(v.get_ref<const std::string&>());
            return;
        case JsonValue::value_t::array:
            array(v.size());
            for (const auto& element : v) value(element);
            return;
        case JsonValue::value_t::object:
            map(v.size());
            for (const auto& [key, element] : v.items()) {
                text(key);
                value(element);
            }
            return;
        case JsonValue::value_t::binary: {
            const auto& bytes = v.get_binary();
            // Major type 2 is a byte string; only the bytes are written, not a subtype.
            head(2, bytes.size());
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            return;
        }
    }
}

}  // namespace tessarin::models
