#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessarin::shell {

// The name a downloaded file is saved under: the last part of what the page
// suggested, so it can never name another directory. Never empty, "." or "..".
std::string download_file_name(std::string_view suggested);

// Creates an empty file `dir / name`, or when that exists "stem (1).ext",
// "stem (2).ext", ...: the first that can be created, so two downloads of
// the same name never pick the same file and nothing is overwritten.
// Returns the file's path, or why none could be created.
std::expected<std::filesystem::path, std::string> reserve_download_path(
    const std::filesystem::path& dir, const std::string& name);

// The user's download directory: the desktop's configured one, else
// $HOME/Downloads.
std::filesystem::path download_directory();

}  // namespace tessarin::shell
