#pragma once

// A strict streaming JSON reader for the back end's answers. The records of
// this folder are read through it rather than through a DOM so that a fault
// is reported with the exact wording and position that the views show
// ("missing field `cc` at line 1 column 80").
//
// Every read_value overload consumes one JSON value and returns false on the
// first fault; the reader keeps that first fault and ignores later ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessarin::models {

// Any JSON value, keys in the order they came.
using JsonValue = nlohmann::ordered_json;

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0 while the fault has no place in a text
    std::size_t column = 0;

    // "{message} at line {line} column {column}", or the bare message.
    std::string text() const;
    bool operator==(const JsonError&) const = default;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text);

    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }

    // Records a fault without a place; the enclosing record gives it the
    // position at which the record ends. Always returns false.
    bool fail(std::string message);
    // Fault at the last consumed byte.
    bool fail_here(std::string message);
    // Fault at the next, not yet consumed byte.
    bool fail_peek(std::string message);
    // Gives a fault recorded by fail() the current position.
    void fix_position();

    // Skips white space; returns the next byte, or -1 at the end.
    int peek();
    void advance() { ++pos_; }

    // Consumes the value found where `expected` was wanted and records
    // "invalid type: {found}, expected {expected}".
    bool invalid_type(std::string_view expected);

    // Nesting guard for arrays and objects.
    bool enter();
    void leave() { ++depth_left_; }

    // Element protocol of an array whose "[" was consumed: 1 an element
    // follows, 0 the array ends ("]" not consumed), -1 fault.
    int next_element(bool& first);
    bool end_array();
    // Key protocol of an object whose "{" was consumed: 1 a key was read
    // into `key` (valid until the next read), 0 the object ends, -1 fault.
    int next_key(bool& first, std::string_view& key);
    bool colon();
    bool end_object();

    // A string value; the view is valid until the next read.
    bool parse_string(std::string_view& out);
    bool parse_ident(std::string_view rest);

    enum class NumberKind { Unsigned, Negative, Float };
    struct Number {
        NumberKind kind = NumberKind::Unsigned;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    // A number whose first byte ("-" or a digit) is next; integers that fit
    // 64 bits stay integers, everything else becomes floating point.
    bool parse_number(Number& out);

    // Skips a value, which must pass every check that reading it would
    // make (its strings' UTF-8 and escapes, its numbers, its depth).
    bool skip_value();
    // Reads any value as a tree.
    bool read_any(JsonValue& out);

    // After the top-level value: only white space may follow.
    bool end();

private:
    bool skip_string();
    bool skip_number();
    bool parse_escape(std::string& out);
    bool hex4(std::uint16_t& out);
    std::pair<std::size_t, std::size_t> position_of(std::size_t index) const;
    bool set_error(std::string message, std::size_t index, bool placed);

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_left_ = 128;
    std::string scratch_;
    bool failed_ = false;
    bool placed_ = false;
    JsonError error_;
};

// Reads the name of an enumeration's variant from a string whose opening
// quote was consumed; an unknown name fails with "unknown variant".
bool read_variant_name(JsonReader& reader, std::span<const std::string_view> names,
                       std::size_t& index);

// Floating point numbers as the reading messages show them ("1.0", "1e20").
std::string format_float(double value);
// A string as the reading messages show it: in double quotes, with escapes.
std::string quote_for_message(std::string_view text);

bool read_value(JsonReader& reader, bool& out);
bool read_value(JsonReader& reader, std::string& out);
bool read_value(JsonReader& reader, std::int64_t& out);
bool read_value(JsonReader& reader, std::int32_t& out);
bool read_value(JsonReader& reader, std::uint32_t& out);
bool read_value(JsonReader& reader, std::uint16_t& out);
bool read_value(JsonReader& reader, JsonValue& out);
// Only null ("a result of nothing").
bool read_unit(JsonReader& reader);

template <class T>
bool read_value(JsonReader& reader, std::optional<T>& out) {
    if (reader.peek() == 'n') {
        reader.advance();
        if (!reader.parse_ident("ull")) return false;
        out.reset();
        return true;
    }
    T value{};
    if (!read_value(reader, value)) return false;
    out = std::move(value);
    return true;
}

template <class T>
bool read_value(JsonReader& reader, std::vector<T>& out) {
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != '[') return reader.invalid_type("a sequence");
    if (!reader.enter()) return false;
    reader.advance();
    out.clear();
    bool ok = true;
    bool first = true;
    for (;;) {
        int next = reader.next_element(first);
        if (next < 0) {
            ok = false;
            break;
        }
        if (next == 0) break;
        T& element = out.emplace_back();
        if (!read_value(reader, element)) {
            ok = false;
            break;
        }
    }
    reader.leave();
    ok = reader.end_array() && ok;
    if (!ok) reader.fix_position();
    return ok;
}

// One field of a record: its JSON name and how to read it into the record.
template <class R>
struct FieldSpec {
    std::string_view name;
    bool required;
    bool (*read)(JsonReader&, R&);
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_of;
template <class R, class V>
struct member_of<V R::*> {
    using record = R;
    using value = V;
};

// Reports a missing or repeated field, an array of the wrong length.
bool fail_length(JsonReader& reader, std::size_t found, std::string_view name, std::size_t count);
bool fail_missing(JsonReader& reader, std::string_view field);
bool fail_duplicate(JsonReader& reader, std::string_view field);
}  // namespace detail

template <auto Member>
constexpr auto field(std::string_view name) {
    using M = detail::member_of<decltype(Member)>;
    using R = typename M::record;
    return FieldSpec<R>{
        name, !detail::is_optional<typename M::value>::value,
        [](JsonReader& reader, R& record) { return read_value(reader, record.*Member); }};
}

// Reads a record from an object (keys in any order, unknown keys skipped)
// or from an array of its values in field order. `name` is the record's
// name in messages ("Email").
template <class R, std::size_t N>
bool read_record(JsonReader& reader, R& out, std::string_view name,
                 const std::array<FieldSpec<R>, N>& fields) {
    static_assert(N <= 32);
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    bool ok = true;
    if (c == '[') {
        if (!reader.enter()) return false;
        reader.advance();
        bool first = true;
        for (std::size_t k = 0; k < N; ++k) {
            int next = reader.next_element(first);
            if (next < 0) {
                ok = false;
                break;
            }
            if (next == 0) {
                ok = detail::fail_length(reader, k, name, N);
                break;
            }
            if (!fields[k].read(reader, out)) {
                ok = false;
                break;
            }
        }
        reader.leave();
        ok = reader.end_array() && ok;
    } else if (c == '{') {
        if (!reader.enter()) return false;
        reader.advance();
        std::uint32_t seen = 0;
        bool first = true;
        for (;;) {
            std::string_view key;
            int next = reader.next_key(first, key);
            if (next < 0) {
                ok = false;
                break;
            }
            if (next == 0) break;
            std::size_t k = 0;
            while (k < N && fields[k].name != key) ++k;
            if (k == N) {
                if (!reader.colon() || !reader.skip_value()) {
                    ok = false;
                    break;
                }
                continue;
            }
            if (seen & (1u << k)) {
                ok = detail::fail_duplicate(reader, fields[k].name);
                break;
            }
            seen |= 1u << k;
            if (!reader.colon() || !fields[k].read(reader, out)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            for (std::size_t k = 0; k < N; ++k) {
                if (fields[k].required && !(seen & (1u << k))) {
                    ok = detail::fail_missing(reader, fields[k].name);
                    break;
                }
            }
        }
        reader.leave();
        ok = reader.end_object() && ok;
    } else {
        return reader.invalid_type(std::string("struct ").append(name));
    }
    if (!ok) reader.fix_position();
    return ok;
}

// Reads a whole text as one T; nothing but white space may follow it.
template <class T>
std::expected<T, JsonError> read_json(std::string_view text) {
    JsonReader reader(text);
    T value{};
    if (!read_value(reader, value) || !reader.end()) return std::unexpected(reader.error());
    return value;
}

}  // namespace tessarin::models
