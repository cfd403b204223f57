/*
 * Appends JSON text for strings, booleans and integers to the caller's string without clearing it
 * first. These scalar overloads are the leaves that the header's templates for optionals, lists
 * and objects reach by overload resolution.
 */
#include "models/json_writer.h"

#include <charconv>

namespace tessarin::models {

namespace {

template <class T>
void write_integer(std::string& out, T value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion fits and its
    // error code needs no check.
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

}  // namespace

void write_json(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    // Start of the run not yet copied. A run is appended whole once a byte needs an escape, and
    // the append after the loop takes the last one.
    std::size_t plain = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        auto ch = static_cast<unsigned char>(text[k]);
        if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
        out.append(text.data() + plain, k - plain);
        plain = k + 1;
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[ch >> 4]);
                out.push_back(kHex[ch & 0xF]);
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json(std::string& out, std::int64_t value) { write_integer(out, value); }
void write_json(std::string& out, std::int32_t value) { write_integer(out, value); }
void write_json(std::string& out, std::uint32_t value) { write_integer(out, value); }

}  // namespace tessarin::models
