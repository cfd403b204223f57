#include "shell/download_name.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessarin::shell {

namespace {

constexpr std::string_view kFallbackName = "download";

}  // namespace

std::string download_file_name(std::string_view suggested) {
    auto slash = suggested.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = kFallbackName;
    return std::string(name);
}

std::expected<std::filesystem::path, std::string> reserve_download_path(
    const std::filesystem::path& dir, const std::string& name) {
    // "report.pdf" -> "report (1).pdf"; ".bashrc" and "notes" have no extension.
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    std::string_view stem(name.data(), dot);
    std::string_view ext(name.data() + dot, name.size() - dot);
    for (unsigned n = 0;; ++n) {
        auto candidate = n == 0 ? dir / name : dir / fmt::format("{} ({}){}", stem, n, ext);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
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

}  // namespace tessarin::shell
