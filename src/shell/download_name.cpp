/*
 * Claims a download's name by creating the file itself: candidates are tried with an exclusive
 * create until one succeeds, so finding a free name and taking it are one step. The path-only
 * variant runs the same search and closes the descriptor, leaving the empty file as the claim.
 * Neither one creates `dir`, so a caller has to get the directory ready first.
 */
#include "shell/download_name.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessarin::shell {

std::expected<std::filesystem::path, std::string> reserve_download_path(
    const std::filesystem::path& dir, const std::string& name) {
    auto file = reserve_download_file(dir, name);
    if (!file) return std::unexpected(std::move(file.error()));
    ::close(file->fd);
    return std::move(file->path);
}

std::expected<ReservedFile, std::string> reserve_download_file(const std::filesystem::path& dir,
                                                               const std::string& name) {
    // "report.pdf" -> "report (1).pdf"; ".bashrc" and "notes" have no extension.
    const auto dot = extension_start(name);
    std::string_view stem(name.data(), dot);
    std::string_view ext(name.data() + dot, name.size() - dot);
    // A stem that ends in a space ("invoice.pdf .exe") takes the counter
    // without another, so that the name never holds a run of spaces.
    const std::string_view gap = stem.ends_with(' ') ? "" : " ";
    for (unsigned n = 0;; ++n) {
        // The counter travels in the extension argument: for "report.pdf" and n = 2 the call gets
        // "report" and " (2).pdf".
        auto candidate = dir / fit_file_name(stem, n == 0 ? std::string(ext)
                                                          : fmt::format("{}({}){}", gap, n, ext));
        // O_EXCL makes an existing entry fail with EEXIST, even a dangling symbolic link.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return ReservedFile{std::move(candidate), fd};
        // Kept at once, since building the message could change errno.
        int error = errno;
        if (error != EEXIST) {
            return std::unexpected(
                fmt::format("cannot create {}: {}", candidate.string(), std::strerror(error)));
        }
    }
}

std::filesystem::path download_directory() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::expected<std::filesystem::path, std::string> ready_download_directory() {
    auto dir = download_directory();
    // An existing directory counts as success.
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
        return std::unexpected(fmt::format("cannot create {}", dir.string()));
    }
    return dir;
}

}  // namespace tessarin::shell
