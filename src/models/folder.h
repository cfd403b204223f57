#pragma once

#include <cstdint>
#include <string>

namespace tessarin::models {

class JsonReader;

enum class FolderType { Inbox, Sent, Drafts, Trash, Junk, Archive, Custom };

struct Folder {
    std::int64_t id = 0;
    std::string name;
    std::string path;  // as the back end gives it
    FolderType folder_type = FolderType::Custom;
    std::int32_t total_count = 0;
    std::int32_t unread_count = 0;

    bool operator==(const Folder&) const = default;
};

// The variant's name as a JSON string, or an object {"Name": null}.
bool read_value(JsonReader& reader, FolderType& out);
bool read_value(JsonReader& reader, Folder& out);

}  // namespace tessarin::models
