#pragma once

// CBOR output (RFC 8949): definite lengths only, every argument in its
// shortest form, floating point in the shortest width that keeps the value.

#include <cstdint>
#include <string_view>
#include <vector>

#include "models/json_reader.h"

namespace tessarin::models {

class CborWriter {
public:
    void map(std::uint64_t pairs) { head(5, pairs); }
    void array(std::uint64_t count) { head(4, count); }
    void text(std::string_view value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value) { head(0, value); }
    void boolean(bool value) { out_.push_back(value ? 0xF5 : 0xF4); }
    void null() { out_.push_back(0xF6); }
    void floating(double value);
    // Any JSON value: objects become maps with text keys.
    void value(const JsonValue& value);

    const std::vector<std::uint8_t>& bytes() const { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void head(std::uint8_t major, std::uint64_t argument);

    std::vector<std::uint8_t> out_;
};

}  // namespace tessarin::models
