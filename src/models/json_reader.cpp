/*
 * Reads JSON in one forward pass over a text held in memory, moving a single position through it
 * and checking grammar, UTF-8 and number ranges on the way. The typed read_value() functions look
 * at the next byte with peek(), then consume a token or describe the mismatch through
 * invalid_type(). Arrays and objects are walked with next_element() or next_key() until they
 * return 0, and then closed with end_array() or end_object(). The first error is kept and later
 * ones are dropped, so a caller can simply pass false upwards. Strings with escapes share one
 * scratch buffer, which limits how long their views stay valid.
 */
#include "models/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "text/percent.h"
#include "text/utf8.h"

namespace tessarin::models {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The keys of an object being read, each once, in the order of their first
// appearance, with their values. A small object is searched in turn; a
// large one through a table of entry numbers (open addressing), so that a
// key costs one hash and no allocation of its own.
class ObjectEntries {
public:
    // The value of `key`, a null one added when the key is new.
    JsonValue& at(std::string_view key) {
        // The scan serves until 16 entries exist. The next call finds no table yet, so grow()
        // builds one of 64 slots and enters all 16 before probing starts.
        if (entries_.size() < kScanned) {
            for (auto& [k, value] : entries_) {
                if (k == key) return value;
            }
            return add(key);
        }
        // Keeps the table at most half full, so the probe below is sure to meet a free slot and
        // end. With 64 slots, the call that finds 32 entries doubles it, as 33 * 2 is above 64.
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        // Masking works as a modulo only because the table size is a power of two: it starts at 64
        // and doubles.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                // The number is stored before add() appends the entry, so size() + 1 is already
                // the new entry's number counted from 1.
                slots_[i] = static_cast<std::uint32_t>(entries_.size() + 1);
                return add(key);
            }
            auto& [k, value] = entries_[slots_[i] - 1];
            if (k == key) return value;
        }
    }

    // Hands the entries to `out`, an object with no keys. The ordered
    // object's own insertion looks every key up in turn; these are unique.
    void move_into(JsonValue& out) {
        auto& object = out.get_ref<JsonValue::object_t&>();
        auto& pairs = static_cast<JsonValue::object_t::Container&>(object);
        pairs.reserve(entries_.size());
        // Keys and values are moved out, so the entries are not to be used after this call.
        for (auto& [key, value] : entries_) pairs.emplace_back(std::move(key), std::move(value));
    }

private:
    static constexpr std::size_t kScanned = 16;

    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    JsonValue& add(std::string_view key) {
        return entries_.emplace_back(std::string(key), JsonValue()).second;
    }

    // Rebuilds the table from the entries, whose numbers do not change. Keys are known to be
    // distinct here, so a free slot is all that has to be found.
    void grow() {
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t n = 0; n < entries_.size(); ++n) {
            std::size_t i = hash(entries_[n].first) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = static_cast<std::uint32_t>(n + 1);
        }
    }

    // A deque, so that growing never moves what was read: a vector's
    // doubling copied megabytes and touched fresh pages at each step.
    std::deque<std::pair<std::string, JsonValue>> entries_;
    std::vector<std::uint32_t> slots_;  // entry number + 1, or 0 for a free slot
};

// Length of the well-formed UTF-8 sequence at `p`, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8_length(const unsigned char* p, std::size_t avail) {
    unsigned char b0 = p[0];
    auto cont = [&](std::size_t k) { return k < avail && (p[k] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (avail < 2) return 0;
        unsigned char b1 = p[1];
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would encode a surrogate. The F0 and F4 checks below bound the four-byte range in the
        // same way.
        if (b0 == 0xE0 && b1 < 0xA0) return 0;
        if (b0 == 0xED && b1 > 0x9F) return 0;
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (avail < 2) return 0;
        unsigned char b1 = p[1];
        if (b0 == 0xF0 && b1 < 0x90) return 0;
        if (b0 == 0xF4 && b1 > 0x8F) return 0;
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

std::string describe(const JsonReader::Number& n) {
    switch (n.kind) {
        case JsonReader::NumberKind::Unsigned:
            return fmt::format("integer `{}`", n.u);
        case JsonReader::NumberKind::Negative:
            return fmt::format("integer `{}`", n.i);
        case JsonReader::NumberKind::Float:
            break;
    }
    return fmt::format("floating point `{}`", format_float(n.f));
}

template <class T>
bool read_int(JsonReader& r, T& out, std::string_view what) {
    int c = r.peek();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) return r.invalid_type(what);
    JsonReader::Number n;
    if (!r.parse_number(n)) return false;
    switch (n.kind) {
        case JsonReader::NumberKind::Unsigned:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return r.fail_here(
                    fmt::format("invalid value: {}, expected {}", describe(n), what));
            }
            out = static_cast<T>(n.u);
            return true;
        case JsonReader::NumberKind::Negative:
            // A Negative number is at least one below zero, so no unsigned type can hold it.
            if constexpr (std::is_unsigned_v<T>) {
                return r.fail_here(
                    fmt::format("invalid value: {}, expected {}", describe(n), what));
            } else {
                if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    return r.fail_here(
                        fmt::format("invalid value: {}, expected {}", describe(n), what));
                }
                out = static_cast<T>(n.i);
                return true;
            }
        case JsonReader::NumberKind::Float:
            break;
    }
    return r.fail_here(fmt::format("invalid type: {}, expected {}", describe(n), what));
}

}  // namespace

std::string JsonError::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

JsonReader::JsonReader(std::string_view text) : text_(text) {}

std::pair<std::size_t, std::size_t> JsonReader::position_of(std::size_t index) const {
    index = std::min(index, text_.size());
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t k = 0; k < index; ++k) {
        if (text_[k] == '\n') {
            ++line;
            start = k + 1;
        }
    }
    return {line, index - start};
}

// Returns false in every case, so callers can write "return fail…". Keeping the first error
// matters because read_any() still tries to close a container after a failure, and that attempt
// may report a second one.
bool JsonReader::set_error(std::string message, std::size_t index, bool placed) {
    if (failed_) return false;
    failed_ = true;
    placed_ = placed;
    error_.message = std::move(message);
    if (placed) std::tie(error_.line, error_.column) = position_of(index);
    return false;
}

// Leaves the position open; fix_position() fills it in later from wherever the reader stands by
// then.
bool JsonReader::fail(std::string message) { return set_error(std::move(message), 0, false); }

// Points at the last byte consumed, while fail_peek() points at the next one, not yet consumed.
// Choose by whether the offending byte has been passed.
bool JsonReader::fail_here(std::string message) {
    return set_error(std::move(message), pos_, true);
}

bool JsonReader::fail_peek(std::string message) {
    return set_error(std::move(message), pos_ + 1, true);
}

void JsonReader::fix_position() {
    if (failed_ && !placed_) {
        placed_ = true;
        std::tie(error_.line, error_.column) = position_of(pos_);
    }
}

// Skips whitespace but does not consume the byte it returns. The cast to unsigned keeps bytes from
// 0x80 up positive, so -1 can only mean the end of the text.
int JsonReader::peek() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return static_cast<unsigned char>(c);
        }
        ++pos_;
    }
    return -1;
}

// Takes the letters after the first, which the caller has consumed: "ull" for null. A wrong letter
// is consumed before the failure, so the reported column is that letter's.
bool JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
        if (text_[pos_++] != expected) return fail_here("expected ident");
    }
    return true;
}

// Call this before advancing past the bracket, so that the error points at it, and pair each
// success with leave(). The limit is what bounds the recursion of read_any().
bool JsonReader::enter() {
    if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
    return true;
}

// Returns 1 when an element follows, 0 at the closing bracket and -1 after reporting an error. The
// bracket is left for end_array() to consume. `first` must start as true and is cleared here; from
// then on a comma is required before each element.
int JsonReader::next_element(bool& first) {
    int c = peek();
    if (c == ']') return 0;
    // A comma before the first element is not taken here. For "[,1]" the function returns 1, and
    // the value reader then fails on the comma.
    if (c == ',' && !first) {
        advance();
        c = peek();
    } else if (c >= 0) {
        if (!first) {
            fail_peek("expected `,` or `]`");
            return -1;
        }
        first = false;
    } else {
        fail_peek("EOF while parsing a list");
        return -1;
    }
    if (c == ']') {
        fail_peek("trailing comma");
        return -1;
    }
    if (c < 0) {
        fail_peek("EOF while parsing a value");
        return -1;
    }
    return 1;
}

// Also serves a caller that stops before the list is finished: a remaining element after a comma
// is reported as trailing characters, and a bare comma as a trailing comma.
bool JsonReader::end_array() {
    int c = peek();
    if (c == ']') {
        advance();
        return true;
    }
    if (c == ',') {
        advance();
        return fail_peek(peek() == ']' ? "trailing comma" : "trailing characters");
    }
    if (c < 0) return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
}

// Works like next_element(), but on 1 the key is already parsed and the colon is still to come.
// The key may be a view into the scratch buffer, so use or copy it before another string is
// parsed.
int JsonReader::next_key(bool& first, std::string_view& key) {
    int c = peek();
    if (c == '}') return 0;
    if (c == ',' && !first) {
        advance();
        c = peek();
    } else if (c >= 0) {
        if (!first) {
            fail_peek("expected `,` or `}`");
            return -1;
        }
        first = false;
    } else {
        fail_peek("EOF while parsing an object");
        return -1;
    }
    if (c == '"') {
        advance();
        return parse_string(key) ? 1 : -1;
    }
    if (c == '}') {
        fail_peek("trailing comma");
    } else if (c < 0) {
        fail_peek("EOF while parsing a value");
    } else {
        fail_peek("key must be a string");
    }
    return -1;
}

bool JsonReader::colon() {
    int c = peek();
    if (c == ':') {
        advance();
        return true;
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
}

bool JsonReader::end_object() {
    int c = peek();
    if (c == '}') {
        advance();
        return true;
    }
    if (c == ',') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("trailing characters");
}

// Call after the outermost value; only whitespace may remain.
bool JsonReader::end() {
    if (peek() >= 0) return fail_peek("trailing characters");
    return true;
}

bool JsonReader::hex4(std::uint16_t& out) {
    // The subtraction cannot wrap, because pos_ does not go past the end of the text. Moving to
    // the end makes the error point there.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail_here("EOF while parsing a string");
    }
    unsigned value = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        int d = text::hex_digit_value(text_[pos_ + k]);
        if (d < 0) ok = false;
        value = value * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
    }
    // All four bytes are consumed even when one is not a hex digit, so the error column is that of
    // the fourth.
    pos_ += 4;
    if (!ok) return fail_here("invalid escape");
    out = static_cast<std::uint16_t>(value);
    return true;
}

// The backslash must already be consumed. Appends the decoded character as UTF-8, whatever form
// the escape had.
bool JsonReader::parse_escape(std::string& out) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    char c = text_[pos_++];
    switch (c) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return fail_here("invalid escape");
    }
    std::uint16_t first = 0;
    if (!hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF)
        return fail_here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        text::append_utf8(out, first);
        return true;
    }
    for (char expected : {'\\', 'u'}) {
        if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
        if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
    }
    std::uint16_t second = 0;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) {
        return fail_here("lone leading surrogate in hex escape");
    }
    text::append_utf8(
        out, ((std::uint32_t(first) - 0xD800) << 10 | (std::uint32_t(second) - 0xDC00)) + 0x10000);
    return true;
}

// Starts after the opening quote and consumes the closing one. Without escapes the result is a
// view into the input and nothing is copied. With escapes it is a view into scratch_, which the
// next escaped string overwrites, even one that is only skipped.
bool JsonReader::parse_string(std::string_view& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    bool copied = false;
    // Start of the run not yet copied to scratch_. For a\tb the "a" is copied at the backslash,
    // the tab is added by parse_escape(), and "b" is copied at the closing quote.
    std::size_t segment = pos_;
    std::size_t k = pos_;
    for (;;) {
        while (k < n) {
            unsigned char ch = p[k];
            if (ch < 0x80) {
                if (ch == '"' || ch == '\\' || ch < 0x20) break;
                ++k;
                continue;
            }
            std::size_t len = utf8_length(p + k, n - k);
            if (len == 0) {
                pos_ = k + 1;
                return fail_here("invalid unicode code point");
            }
            k += len;
        }
        if (k == n) {
            pos_ = n;
            return fail_here("EOF while parsing a string");
        }
        if (p[k] == '"') {
            if (copied) {
                scratch_.append(text_.data() + segment, k - segment);
                out = scratch_;
            } else {
                out = text_.substr(segment, k - segment);
            }
            pos_ = k + 1;
            return true;
        }
        if (p[k] == '\\') {
            // Cleared at the first escape only, as later ones must add to what is already decoded.
            if (!copied) scratch_.clear();
            copied = true;
            scratch_.append(text_.data() + segment, k - segment);
            // parse_escape() works from pos_, while this loop runs on the local `k`; the two must
            // be brought together before and after the call.
            pos_ = k + 1;
            if (!parse_escape(scratch_)) return false;
            segment = k = pos_;
            continue;
        }
        pos_ = k + 1;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// A skipped value passes only what a read one would: the same UTF-8,
// escape and number checks, so that no answer is accepted for a value that
// the program happens not to look at.
bool JsonReader::skip_string() {
    std::string_view ignored;
    return parse_string(ignored);
}

// Checks the JSON grammar byte by byte and gathers integers on the way. Non-negative integers up
// to 2^64 - 1 become Unsigned, those from -2^63 to -1 Negative, and all other numbers Float,
// including -0 and integers too large for 64 bits.
bool JsonReader::parse_number(Number& out) {
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    auto at = [&]() -> int { return pos_ < n ? static_cast<unsigned char>(text_[pos_]) : -1; };
    bool negative = false;
    if (at() == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= n) return fail_here("EOF while parsing a value");
    int c = text_[pos_++];
    std::uint64_t significand = 0;
    bool is_float = false;
    // Decimal exponent of the leading digit, to tell overflow from underflow.
    long long magnitude = 0;
    bool nonzero_seen = false;
    if (c == '0') {
        // JSON allows no leading zeros, so "01" fails at the second digit.
        if (is_digit(at())) return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        significand = static_cast<std::uint64_t>(c - '0');
        nonzero_seen = true;
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        while (is_digit(at())) {
            auto digit = static_cast<std::uint64_t>(at() - '0');
            // Tests before multiplying, so the sum cannot wrap. 18446744073709551615 still fits;
            // with a final 6 the digit exceeds kMax % 10 and the number becomes a float.
            if (!is_float &&
                (significand > kMax / 10 || (significand == kMax / 10 && digit > kMax % 10))) {
                is_float = true;
            }
            if (!is_float) significand = significand * 10 + digit;
            ++magnitude;
            ++pos_;
        }
    } else {
        return fail_here("invalid number");
    }
    if (at() == '.') {
        is_float = true;
        ++pos_;
        bool digits = false;
        while (is_digit(at())) {
            // Zeros straight after the point lower the magnitude up to and including the first
            // nonzero digit: 0.001 ends at -3. Later digits do not change it.
            if (!nonzero_seen) {
                --magnitude;
                if (at() != '0') nonzero_seen = true;
            }
            digits = true;
            ++pos_;
        }
        if (!digits) {
            return fail_peek(pos_ < n ? "invalid number" : "EOF while parsing a value");
        }
    }
    if (at() == 'e' || at() == 'E') {
        is_float = true;
        ++pos_;
        bool exp_negative = false;
        if (at() == '+' || at() == '-') {
            exp_negative = at() == '-';
            ++pos_;
        }
        if (pos_ >= n) return fail_here("EOF while parsing a value");
        if (!is_digit(text_[pos_++])) return fail_here("invalid number");
        long long exponent = text_[pos_ - 1] - '0';
        while (is_digit(at())) {
            // Further digits are checked but no longer counted, which keeps a very long exponent
            // from overflowing.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (at() - '0');
            ++pos_;
        }
        magnitude += exp_negative ? -exponent : exponent;
    }
    if (!is_float) {
        if (!negative) {
            out.kind = NumberKind::Unsigned;
            out.u = significand;
            return true;
        }
        if (significand >= 1 && significand <= (std::uint64_t{1} << 63)) {
            out.kind = NumberKind::Negative;
            // Negating in unsigned arithmetic lets 2^63 become the smallest int64 value, which a
            // signed negation could not reach.
            out.i = static_cast<std::int64_t>(0 - significand);
            return true;
        }
    }
    out.kind = NumberKind::Float;
    double value = 0;
    // The grammar is already checked, so the end pointer tells nothing new. The conversion starts
    // at the sign and does not depend on the locale.
    auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    (void)ptr;
    // The same code is returned for too large and too small, and `value` is left unset by it.
    // 1e400 has magnitude 400 and fails; 1e-400 has -400 and becomes a zero that keeps its sign.
    if (ec == std::errc::result_out_of_range) {
        if (nonzero_seen && magnitude > 0) return fail_here("number out of range");
        value = negative ? -0.0 : 0.0;
    }
    out.f = value;
    return true;
}

bool JsonReader::skip_number() {
    Number ignored;
    return parse_number(ignored);
}

// Reads the value found in order to name it, as in: invalid type: string "abc", expected i32. If
// that value is itself malformed, its own error is reported instead. Arrays and objects are named
// by their bracket and not consumed. The result is false on every path.
bool JsonReader::invalid_type(std::string_view expected) {
    int c = peek();
    std::string found;
    if (c == 'n' || c == 't' || c == 'f') {
        advance();
        std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
        if (!parse_ident(rest)) return false;
        found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
    } else if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        found = describe(n);
    } else if (c == '"') {
        advance();
        std::string_view s;
        if (!parse_string(s)) return false;
        found = "string " + quote_for_message(s);
    } else if (c == '[') {
        found = "sequence";
    } else if (c == '{') {
        found = "map";
    } else {
        return fail_peek("expected value");
    }
    return fail_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

// `enclosing` is the container whose element is being read, and `frames` holds the ones around it,
// one byte each. In [1,{"a":2}] the brace pushes the "[" and becomes current; after the 2, "}"
// pops "[" back and "]" ends the call. Nesting still counts against the depth limit.
bool JsonReader::skip_value() {
    // Iterative, so that deeply nested unknown values cannot exhaust the stack.
    std::string frames;
    int enclosing = -1;
    for (;;) {
        int c = peek();
        if (c < 0) return fail_peek("EOF while parsing a value");
        int frame = -1;
        switch (c) {
            case 'n':
                advance();
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                advance();
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                advance();
                if (!parse_ident("alse")) return false;
                break;
            case '-':
                if (!skip_number()) return false;
                break;
            case '"':
                advance();
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                if (!enter()) return false;
                if (enclosing >= 0) frames.push_back(static_cast<char>(enclosing));
                enclosing = -1;
                advance();
                frame = c;
                break;
            default:
                if (!is_digit(c)) return fail_peek("expected value");
                if (!skip_number()) return false;
        }
        // False right after an opening bracket, where an element or the closing bracket may come
        // but no comma; true once an element is complete.
        bool accept_comma = false;
        if (frame < 0) {
            if (enclosing >= 0) {
                frame = enclosing;
                enclosing = -1;
            } else if (!frames.empty()) {
                frame = frames.back();
                frames.pop_back();
            } else {
                return true;
            }
            accept_comma = true;
        }
        // One finished value can close several containers in a row, as in [[1]], so this repeats
        // until a comma or the start of a new element.
        for (;;) {
            int d = peek();
            if (d == ',' && accept_comma) {
                advance();
                break;
            }
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                advance();
                leave();
                if (frames.empty()) return true;
                frame = frames.back();
                frames.pop_back();
                accept_comma = true;
                continue;
            }
            if (d >= 0) {
                if (accept_comma) {
                    return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                }
                break;
            }
            return fail_peek(frame == '[' ? "EOF while parsing a list"
                                          : "EOF while parsing an object");
        }
        if (frame == '{') {
            int d = peek();
            if (d != '"') {
                return fail_peek(d < 0 ? "EOF while parsing an object" : "key must be a string");
            }
            advance();
            if (!skip_string()) return false;
            if (!colon()) return false;
        }
        enclosing = frame;
    }
}

// Builds the whole value by recursion. On failure `out` may hold a part of it and is not to be
// used.
bool JsonReader::read_any(JsonValue& out) {
    int c = peek();
    if (c < 0) return fail_peek("EOF while parsing a value");
    bool ok = true;
    switch (c) {
        case 'n':
            advance();
            if (!parse_ident("ull")) return false;
            out = nullptr;
            return true;
        case 't':
        case 'f':
            advance();
            if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
            out = c == 't';
            return true;
        case '"': {
            advance();
            std::string_view s;
            if (!parse_string(s)) return false;
            out = std::string(s);
            return true;
        }
        case '[': {
            if (!enter()) return false;
            advance();
            out = JsonValue::array();
            bool first = true;
            for (;;) {
                int next = next_element(first);
                if (next < 0) ok = false;
                if (next <= 0) break;
                JsonValue element;
                if (!read_any(element)) {
                    ok = false;
                    break;
                }
                out.push_back(std::move(element));
            }
            // Runs after an error as well, so the depth count stays balanced. end_array() stands
            // before `ok` so that it is called in either case.
            leave();
            ok = end_array() && ok;
            break;
        }
        case '{': {
            if (!enter()) return false;
            advance();
            // A key keeps the place of its first appearance and takes its last
            // value, as inserting into the ordered object would.
            ObjectEntries entries;
            bool first = true;
            for (;;) {
                std::string_view key;
                int next = next_key(first, key);
                if (next < 0) ok = false;
                if (next <= 0) break;
                // at() copies the key before read_any() runs, which matters because a string in
                // the value may overwrite the buffer the key points into. For a repeated key it
                // returns the existing value, which is then replaced.
                if (!colon() || !read_any(entries.at(key))) {
                    ok = false;
                    break;
                }
            }
            leave();
            ok = end_object() && ok;
            out = JsonValue::object();
            entries.move_into(out);
            break;
        }
        default: {
            if (c != '-' && !is_digit(c)) return fail_peek("expected value");
            Number n;
            if (!parse_number(n)) return false;
            // Keeping the three kinds apart preserves large integers exactly; a double would round
            // many above 2^53.
            if (n.kind == NumberKind::Unsigned) {
                out = n.u;
            } else if (n.kind == NumberKind::Negative) {
                out = n.i;
            } else {
                out = n.f;
            }
            return true;
        }
    }
    if (!ok) fix_position();
    return ok;
}

// Gives the shortest digits that read back as the same value, with ".0" or an exponent so that it
// is seen to be a float. The value must be finite, as the parsing below relies on an "e" in the
// text; parse_number() yields only such values.
std::string format_float(double value) {
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    std::string digits;
    for (char ch : text.substr(0, e)) {
        if (ch != '.') digits.push_back(ch);
    }
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    // from_chars accepts a minus sign but not a plus.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
    const int k = kk - length;
    // 1500 has digits "15" and exponent 3, so kk is 4 and k is 2: two zeros are added, giving
    // 1500.0. In the next branch 12.5 has kk 2, and the point goes after two digits.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += fmt::format("e{}", kk - 1);
    } else {
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += fmt::format("e{}", kk - 1);
    }
    return out;
}

std::string quote_for_message(std::string_view text) {
    std::string out = "\"";
    for (std::size_t k = 0; k < text.size(); ++k) {
        auto ch = static_cast<unsigned char>(text[k]);
        switch (ch) {
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            default:
                break;
        }
        if (ch < 0x20 || ch == 0x7F) {
            // The doubled braces are fmt's way to print single ones.
            out += fmt::format("\\u{{{:x}}}", ch);
        } else if (ch == 0xC2 && k + 1 < text.size() &&
                   static_cast<unsigned char>(text[k + 1]) < 0xA0) {
            // C1 control characters U+0080..U+009F.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[k + 1]));
            // The second byte of the pair is already written as part of the escape.
            ++k;
        } else {
            out.push_back(static_cast<char>(ch));
        }
    }
    out += '"';
    return out;
}

// Expects the opening quote to be consumed and compares names exactly, including case. `index` is
// set only on a match; otherwise the error lists the names allowed.
bool read_variant_name(JsonReader& reader, std::span<const std::string_view> names,
                       std::size_t& index) {
    std::string_view name;
    if (!reader.parse_string(name)) return false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) {
            index = k;
            return true;
        }
    }
    std::string expected;
    if (names.size() == 1) {
        expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        // The separator closes one backtick pair and opens the next, so each name ends up quoted.
        expected = fmt::format("one of `{}`", fmt::join(names, "`, `"));
    }
    return reader.fail_here(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

bool read_value(JsonReader& reader, bool& out) {
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c == 't' || c == 'f') {
        reader.advance();
        if (!reader.parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    return reader.invalid_type("a boolean");
}

bool read_value(JsonReader& reader, std::string& out) {
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != '"') return reader.invalid_type("a string");
    reader.advance();
    std::string_view s;
    if (!reader.parse_string(s)) return false;
    // A copy is needed, since the view may lie in the scratch buffer.
    out.assign(s);
    return true;
}

// The last argument is only the type's name in error messages; the range comes from the type of
// `out`.
bool read_value(JsonReader& reader, std::int64_t& out) { return read_int(reader, out, "i64"); }
bool read_value(JsonReader& reader, std::int32_t& out) { return read_int(reader, out, "i32"); }
bool read_value(JsonReader& reader, std::uint32_t& out) { return read_int(reader, out, "u32"); }
bool read_value(JsonReader& reader, std::uint16_t& out) { return read_int(reader, out, "u16"); }
bool read_value(JsonReader& reader, JsonValue& out) { return reader.read_any(out); }

// Accepts null alone and stores nothing.
bool read_unit(JsonReader& reader) {
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != 'n') return reader.invalid_type("unit");
    reader.advance();
    return reader.parse_ident("ull");
}

namespace detail {

// This and the two functions below report through fail(), so their errors carry no position until
// fix_position() is called.
bool fail_length(JsonReader& reader, std::size_t found, std::string_view name, std::size_t count) {
    return reader.fail(
        fmt::format("invalid length {}, expected struct {} with {} elements", found, name, count));
}

bool fail_missing(JsonReader& reader, std::string_view field) {
    return reader.fail(fmt::format("missing field `{}`", field));
}

bool fail_duplicate(JsonReader& reader, std::string_view field) {
    return reader.fail(fmt::format("duplicate field `{}`", field));
}

}  // namespace detail

}  // namespace tessarin::models
