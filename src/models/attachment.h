#pragma once

#include <cstdint>
#include <string>

namespace tessarin::models {

class JsonReader;

// An attachment's description, without its content.
struct AttachmentMeta {
    std::int64_t id = 0;
    std::int64_t email_id = 0;
    std::string filename;
    std::string content_type;
    std::int64_t size = 0;

    bool operator==(const AttachmentMeta&) const = default;
};

// The answer of get_attachment_with_data: a JSON array of exactly three
// strings in this order.
struct AttachmentData {
    std::string content_base64;
    std::string filename;
    std::string content_type;

    bool operator==(const AttachmentData&) const = default;
};

bool read_value(JsonReader& reader, AttachmentMeta& out);
bool read_value(JsonReader& reader, AttachmentData& out);

}  // namespace tessarin::models
