#pragma once

// Compact JSON output for request bodies: no blanks, keys in the order they
// are written. Strings escape only the quotation mark, the backslash and the
// bytes below 0x20; everything else (the solidus, 0x7F, non-ASCII) passes
// through unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::models {

void write_json(std::string& out, std::string_view text);
inline void write_json(std::string& out, const char* text) {
    write_json(out, std::string_view(text));
}
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::int64_t value);
void write_json(std::string& out, std::int32_t value);
void write_json(std::string& out, std::uint32_t value);

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& values) {
    out.push_back('[');
    bool first = true;
    for (const T& value : values) {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, value);
    }
    out.push_back(']');
}

// Writes one object; call end() once after the last field.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

    template <class T>
    ObjectWriter& field(std::string_view key, const T& value) {
        if (!first_) out_.push_back(',');
        first_ = false;
        write_json(out_, key);
        out_.push_back(':');
        write_json(out_, value);
        return *this;
    }

    void end() { out_.push_back('}'); }

private:
    std::string& out_;
    bool first_ = true;
};

template <class T>
std::string to_json(const T& value) {
    std::string out;
    write_json(out, value);
    return out;
}

}  // namespace tessarin::models
