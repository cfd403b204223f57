/*
 * Builds a folder from JSON, matching its type by name against a table whose order stands for the
 * enum's values.
 */
#include "models/folder.h"

#include <array>
#include <string_view>

#include "models/json_reader.h"

namespace tessarin::models {

namespace {

// The position found here is cast straight to FolderType, so both orders must agree: "Trash" is
// entry 3 and FolderType::Trash is 3.
constexpr std::array<std::string_view, 7> kFolderTypeNames{"Inbox", "Sent",    "Drafts", "Trash",
                                                           "Junk",  "Archive", "Custom"};

// The opening quote must already be consumed; on an unknown name `out` keeps its value.
bool read_variant(JsonReader& reader, FolderType& out) {
    std::size_t index = 0;
    if (!read_variant_name(reader, kFolderTypeNames, index)) return false;
    out = static_cast<FolderType>(index);
    return true;
}

}  // namespace

bool read_value(JsonReader& reader, FolderType& out) {
    int c = reader.peek();
    if (c == '"') {
        reader.advance();
        return read_variant(reader, out);
    }
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != '{') return reader.fail_peek("expected value");
    if (!reader.enter()) return false;
    reader.advance();
    c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != '"') return reader.invalid_type("variant identifier");
    reader.advance();
    // Only null may follow the key, so {"Sent": null} gives Sent and {"Sent": 1} fails in
    // read_unit().
    if (!read_variant(reader, out) || !reader.colon() || !read_unit(reader)) return false;
    reader.leave();
    c = reader.peek();
    if (c == '}') {
        reader.advance();
        return true;
    }
    // A second key ends here too: the comma after null is not a closing brace.
    return reader.fail_here(c < 0 ? "EOF while parsing an object" : "expected value");
}

bool read_value(JsonReader& reader, Folder& out) {
    static constexpr std::array fields{
        field<&Folder::id>("id"),
        field<&Folder::name>("name"),
        field<&Folder::path>("path"),
        field<&Folder::folder_type>("folder_type"),
        field<&Folder::total_count>("total_count"),
        field<&Folder::unread_count>("unread_count"),
    };
    return read_record(reader, out, "Folder", fields);
}

}  // namespace tessarin::models
