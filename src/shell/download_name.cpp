#include "shell/download_name.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tessarin::shell {

namespace {

constexpr std::string_view kFallbackName = "download";

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `s` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && continuation_byte(s[end])) --end;
    return s.substr(0, end);
}

// The marks and embeddings, overrides and isolates of bidirectional text
// (U+200E-U+200F, U+202A-U+202E, U+2066-U+2069): in a file name they make
// "report\u202Efdp.exe" list as "reportexe.pdf".
std::string without_direction_controls(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\xE2' && i + 2 < name.size()) {
            const auto b1 = static_cast<unsigned char>(name[i + 1]);
            const auto b2 = static_cast<unsigned char>(name[i + 2]);
            const bool control = (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F)) ||
                                 (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) ||
                                 (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
            if (control) {
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

bool ascii_alnum(std::string_view part, std::size_t max) {
    return !part.empty() && part.size() <= max && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool ascii_letters(std::string_view part, std::size_t max) {
    return !part.empty() && part.size() <= max && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

}  // namespace

std::size_t extension_start(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return name.size();
    // A short suffix before a short last one belongs to it: ".tar.gz".
    if (dot > 1 && ascii_alnum(name.substr(dot + 1), 4)) {
        const auto inner = name.rfind('.', dot - 1);
        if (inner != 0 && inner != std::string_view::npos &&
            ascii_letters(name.substr(inner + 1, dot - inner - 1), 4)) {
            return inner;
        }
    }
    return dot;
}

std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t limit) {
    if (stem.size() + tail.size() <= limit) return std::string(stem) + std::string(tail);
    if (tail.size() < limit) {
        std::string_view kept = utf8_prefix(stem, limit - tail.size());
        if (!kept.empty()) return std::string(kept) + std::string(tail);
    }
    const std::string whole = std::string(stem) + std::string(tail);
    return std::string(utf8_prefix(whole, limit));
}

std::string download_file_name(std::string_view suggested) {
    auto slash = suggested.rfind('/');
    const std::string name = without_direction_controls(
        slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return std::string(kFallbackName);
    return name;
}

std::string attachment_file_name(std::string_view name) {
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    // Before the leading dots go, so that no control hides one.
    std::string out = without_direction_controls(name);
    const auto first = out.find_first_not_of('.');
    out.erase(0, first == std::string::npos ? out.size() : first);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '_';
    }
    return download_file_name(out);
}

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
    for (unsigned n = 0;; ++n) {
        auto candidate =
            dir / fit_file_name(stem, n == 0 ? std::string(ext) : fmt::format(" ({}){}", n, ext));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return ReservedFile{std::move(candidate), fd};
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
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
        return std::unexpected(fmt::format("cannot create {}", dir.string()));
    }
    return dir;
}

}  // namespace tessarin::shell
