/*
 * Keeps the process-wide data directory and prepares the private directories and files on disk.
 * The directory is a value behind a mutex that can be set once; the other functions work on the
 * path they are given and do not consult it. File checks are made on the opened descriptor, so
 * that the file examined is also the one whose mode is changed. Failures on disk come back as
 * error text, while setting the directory twice throws.
 */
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

// The fallback is not stored, so set_data_dir() still succeeds after this call; whoever asked
// earlier keeps "data".
std::string data_dir() {
    std::lock_guard lock(g_mutex);
    return g_data_dir.value_or("data");
}

std::expected<void, std::string> create_private_dir(const std::string& dir) {
    if (dir.empty()) return {};
    // Collects what does not exist, deepest first, climbing until something does. With only "a"
    // present, "a/b/c" yields "a/b/c", "a/b".
    std::vector<std::string> missing;
    std::string at = dir;
    while (!at.empty()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            // A file in the place of a parent ends the climb, and the error names the whole
            // requested path.
            if (!S_ISDIR(st.st_mode)) return std::unexpected(dir_error(dir, ENOTDIR));
            break;
        }
        missing.push_back(at);
        const auto slash = at.find_last_of('/');
        // A relative name without a slash has the working directory as its parent, so there is
        // nothing further to look for.
        if (slash == std::string::npos) break;
        at.resize(slash);
        while (at.size() > 1 && at.back() == '/') at.pop_back();
    }
    // Backwards, so each parent exists before its child. For "a/b/" the list holds both "a/b/" and
    // "a/b"; the second mkdir then meets EEXIST and is passed over.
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

namespace {

// Expects the mode of something other than a regular file; the last line covers whatever kind is
// left.
std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "is a symbolic link, which is not followed";
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

}  // namespace

std::expected<void, std::string> make_private_file(const std::string& path) {
    const auto fail = [&](std::string_view why) {
        return std::unexpected(fmt::format("\"{}\": {}", path, why));
    };
    // What is there is looked at before it is opened, so that no kind of
    // file is opened, and none changed, that cannot hold the database.
    struct stat before {};
    // Remembered because only a file that was missing has its mode set further down; an existing
    // one keeps its mode.
    bool existed = true;
    if (::lstat(path.c_str(), &before) != 0) {
        if (errno != ENOENT) return fail(fmt::format("cannot be read: {}", std::strerror(errno)));
        existed = false;
    } else if (!S_ISREG(before.st_mode)) {
        return fail(kind_of(before.st_mode));
    } else if ((before.st_mode & S_IWUSR) == 0) {
        // Judged by the owner's write bit and not by trying to open, since root could open the
        // file regardless.
        return fail("is read-only");
    }
    // The path may have changed since lstat: O_NOFOLLOW makes a link fail with ELOOP, and
    // O_NONBLOCK keeps the open from waiting on a FIFO or device.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return fail(kind_of(S_IFLNK));
        return fail(fmt::format("cannot be opened: {}", std::strerror(errno)));
    }
    struct stat st {};
    // Errors are collected here instead of returned at once, so that every path closes the
    // descriptor and errno is read before close() can change it.
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = fmt::format("cannot read its mode: {}", std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        error = kind_of(st.st_mode);
    } else if (!existed && (st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
        // A new file gets exactly the owner's read and write, whatever the umask.
        error = fmt::format("cannot set its mode: {}", std::strerror(errno));
    }
    ::close(fd);
    if (!error.empty()) return fail(error);
    return {};
}

std::expected<void, std::string> narrow_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(
            fmt::format("\"{}\": cannot be opened: {}", path, std::strerror(errno)));
    struct stat st {};
    std::string error;
    // Acts only on a regular file of the effective user that grants something to group or others;
    // in other cases, a failed fstat included, nothing changes and the call succeeds. For 0644,
    // 0644 & 077 is 044, so the mode becomes 0644 & 0700 = 0600.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        error = fmt::format("\"{}\": cannot set its mode: {}", path, std::strerror(errno));
    }
    ::close(fd);
    if (!error.empty()) return std::unexpected(error);
    return {};
}

}  // namespace tessarin::db
