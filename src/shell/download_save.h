#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tessarin::shell {

// Writes `bytes` into a new file of `dir` named `name` (or the first free
// variant of it, see reserve_download_path), never over an existing file.
// A failed write removes what it wrote. Blocking; safe on any thread.
std::expected<std::filesystem::path, std::string> save_download(
    const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> bytes);

// An attachment the user downloads, its content as Base64: saved into the
// download directory under attachment_file_name(name), as the web view's own
// downloads are. A failure is logged, as theirs are; nothing is left behind.
// Blocking (the decode and the write of a large file take a while): run it
// off the interface thread.
std::expected<std::filesystem::path, std::string> save_attachment(std::string_view name,
                                                                  std::string_view content_base64);

}  // namespace tessarin::shell
