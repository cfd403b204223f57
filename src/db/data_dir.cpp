#include "db/data_dir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>
#include <optional>
#include <vector>

#include "log/panic.h"

namespace tessarin::db {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_data_dir;

// The rejected text is shown quoted and escaped so that the panic line
// stays one line whatever the text holds.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string dir_error(const std::string& dir, int err) {
    return fmt::format("\"{}\": {} (os error {})", dir, std::strerror(err), err);
}

}  // namespace

void set_data_dir(std::string dir) {
    std::lock_guard lock(g_mutex);
    if (g_data_dir) throw Panic("data dir already set: " + quoted(dir));
    g_data_dir = std::move(dir);
}

std::string data_dir() {
    std::lock_guard lock(g_mutex);
    return g_data_dir.value_or("data");
}

std::expected<void, std::string> create_private_dir(const std::string& dir) {
    if (dir.empty()) return {};
    std::vector<std::string> missing;
    std::string at = dir;
    while (!at.empty()) {
        struct stat st{};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::unexpected(dir_error(dir, ENOTDIR));
            break;
        }
        missing.push_back(at);
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos) break;
        at.resize(slash);
        while (at.size() > 1 && at.back() == '/') at.pop_back();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile by another thread or process
            return std::unexpected(dir_error(dir, errno));
        }
        // The umask may have taken bits away; the owner needs all three.
        if (::chmod(it->c_str(), 0700) != 0) return std::unexpected(dir_error(dir, errno));
    }
    return {};
}

std::expected<void, std::string> make_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return std::unexpected(fmt::format("cannot open \"{}\": {}", path, std::strerror(errno)));
    }
    struct stat st{};
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = fmt::format("cannot read the mode of \"{}\": {}", path, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        error = fmt::format("\"{}\" is not a regular file", path);
    } else if (st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0600 &&
               ::fchmod(fd, 0600) != 0) {
        error = fmt::format("cannot set the mode of \"{}\": {}", path, std::strerror(errno));
    }
    ::close(fd);
    if (!error.empty()) return std::unexpected(error);
    return {};
}

}  // namespace tessarin::db
