#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/json_reader.h"

namespace tessarin::models {

// The body with which the back end answers a failed call.
struct ErrorReply {
    std::string message;
    std::uint16_t code = 0;
    std::optional<JsonValue> data;  // the error in structured form; null counts as absent

    bool operator==(const ErrorReply&) const = default;
};

bool read_value(JsonReader& reader, ErrorReply& out);

}  // namespace tessarin::models
