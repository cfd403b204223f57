#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/file_name.h"

namespace tessarin::shell {

// The names themselves are text work, shared with the views that show them.
using text::attachment_file_name;
using text::download_file_name;
using text::extension_start;
using text::fit_file_name;
using text::kMaxFileNameBytes;

// Creates an empty file `dir / name`, or when that exists "stem (1).ext",
// "stem (2).ext", ...: the first that can be created, so two downloads of
// the same name never pick the same file and nothing is overwritten. A name
// too long for the file system is shortened by fit_file_name().
// Returns the file's path, or why none could be created.
std::expected<std::filesystem::path, std::string> reserve_download_path(
    const std::filesystem::path& dir, const std::string& name);

// A reserved file, still open for writing.
struct ReservedFile {
    std::filesystem::path path;
    int fd = -1;
};
// reserve_download_path() that keeps the new file open: what is written
// goes into the very file that was created, whatever appears at its path.
std::expected<ReservedFile, std::string> reserve_download_file(const std::filesystem::path& dir,
                                                               const std::string& name);

// The user's download directory: the desktop's configured one, else
// $HOME/Downloads.
std::filesystem::path download_directory();

// download_directory(), created when missing, or why it cannot be.
std::expected<std::filesystem::path, std::string> ready_download_directory();

}  // namespace tessarin::shell
