/*
 * Stores downloaded bytes in a newly reserved file and returns its path or the first error.
 * save_attachment() decodes, then readies the directory, then calls save_download(), so content
 * that cannot be decoded fails before anything is created on disk. In save_download() one error
 * string carries the outcome of both write and close, and decides whether the file stays.
 */
#include "shell/download_save.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "shell/download_name.h"
#include "text/base64.h"

namespace tessarin::shell {

std::expected<std::filesystem::path, std::string> save_download(
    const std::filesystem::path& dir, const std::string& name,
    std::span<const std::uint8_t> bytes) {
    auto file = reserve_download_file(dir, name);
    if (!file) return std::unexpected(std::move(file.error()));
    std::string error;
    // write() may take less than asked: of 10 bytes, a first write of 4 leaves 6 to send from
    // offset 4. Empty input skips the loop and yields an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it.
            error = fmt::format("cannot write {}: {}", file->path.string(),
                                std::strerror(n < 0 ? errno : EIO));
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk can show only at close, on some file systems.
    if (::close(file->fd) != 0 && error.empty()) {
        error = fmt::format("cannot write {}: {}", file->path.string(), std::strerror(errno));
    }
    if (!error.empty()) {
        // Leave no empty or partial file that looks like the download.
        ::unlink(file->path.c_str());
        return std::unexpected(std::move(error));
    }
    return std::move(file->path);
}

std::expected<std::filesystem::path, std::string> save_attachment(std::string_view name,
                                                                  std::string_view content_base64) {
    // The lambda brings its failure exits to one place, where they are logged once.
    auto saved = [&]() -> std::expected<std::filesystem::path, std::string> {
        auto bytes = text::base64_decode_lenient(content_base64);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto dir = ready_download_directory();
        if (!dir) return std::unexpected(std::move(dir.error()));
        return save_download(*dir, attachment_file_name(name), *bytes);
    }();
    if (!saved) TLOG_WARN("tessarin::shell", "download not saved", {{"error", saved.error()}});
    return saved;
}

}  // namespace tessarin::shell
