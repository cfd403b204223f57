#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessarin::shell {

// The name a downloaded file is saved under: the last part of what the page
// suggested, so it can never name another directory, without the controls
// of bidirectional text (U+200E-U+200F, U+202A-U+202E, U+2066-U+2069), which
// would show the name's end as something else. Never empty, "." or "..".
std::string download_file_name(std::string_view suggested);

// The name an attachment is saved under: download_file_name() of its last
// path part without direction controls and leading dots (a message cannot
// plant a hidden file), with
// every control character (line breaks, tabs, escapes) as "_". Everything
// else stays as the message names it, backslashes and quotes included.
std::string attachment_file_name(std::string_view name);

// Where the extension of `name` begins (its size when it has none): the
// last dotted part, with a short one of letters before it (".tar.gz"); a
// leading dot starts no extension.
std::size_t extension_start(std::string_view name);

// The longest a file name may be on the file systems we save to, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `stem` followed by `tail` (an extension, with a counter before it), cut
// to `limit` bytes where it is longer: the stem is shortened at a character
// boundary and the tail kept, unless the tail alone leaves no room for a
// character of the stem; then the whole name is cut.
std::string fit_file_name(std::string_view stem, std::string_view tail,
                          std::size_t limit = kMaxFileNameBytes);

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
