#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::text {

// The file below `root` that a request path names, or none. The path is
// percent-decoded first; empty, "." and ".." segments, NUL bytes, backslashes and anything whose
// real location (symbolic links followed) lies outside `root` name nothing.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root,
                                                         std::string_view request_path);

// The Content-Type for a file name, by its extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace tessarin::text
