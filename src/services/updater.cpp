/*
 * Looks for a newer signed build on a timer and puts it in the executable's place.
 * auto_update_loop() runs run_auto_update_tick() again and again; a tick clears leftovers, reads
 * the settings, asks fetch_latest() when a lookup is due and, with auto-apply on, calls
 * download_and_apply(). That verifies the build in memory before install_build() writes to disk.
 * What must last between ticks (last lookup, installed version, backup record) lives in the
 * settings, reached through UpdateContext together with the clock and the file operations.
 */
#include "services/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "db/settings.h"
#include "db/settings_keys.h"
#include "log/log.h"
#include "services/crypto.h"
#include "services/signature.h"
#include "text/base64.h"

namespace tessarin::services {

namespace fs = std::filesystem;
namespace keys = db::keys;
using namespace std::chrono;

namespace {

constexpr std::string_view kTarget = "tessarin";

// For example, ENOENT reads as "No such file or directory (os error 2)". Callers must pass errno
// before another call can change it.
std::string os_error(int error) {
    return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Sleeps for `duration` unless a stop is requested first; true when the
// full time passed.
bool sleep_for(std::stop_token stop, milliseconds duration) {
    // Nobody notifies this local condition variable. The predicate is always false, so a spurious
    // wake-up goes back to waiting and only the deadline or the stop token ends the wait.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

// Reads exactly `n` digits from the front and ignores what follows: "2024-05" with n = 4 gives
// 2024. Callers must check the separator themselves, and `out` may hold a partial value after a
// failure.
bool parse_digits(std::string_view s, std::size_t n, int& out) {
    if (s.size() < n) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        out = out * 10 + (s[k] - '0');
    }
    return true;
}

}  // namespace

ExecutablePath current_executable() {
    // Linux adds " (deleted)" to this link's text once the running file's name has been replaced,
    // so the path has to be read before an update is installed.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    return exe;
}

// Weak so that a build for tests can shorten the waits without a switch in
// the shipped program.
__attribute__((weak)) UpdateLoopTiming update_loop_timing() { return {}; }

UpdateContext default_update_context(ExecutablePath executable, UpdateLimits limits) {
    UpdateContext context;
    context.executable = std::move(executable);
    context.limits = limits;
    context.get_setting = [](std::string_view key) { return db::get_app_setting(key); };
    context.set_setting = [](std::string_view key, std::string_view value) {
        return db::set_app_setting(key, value);
    };
    context.now = [] { return time_point_cast<nanoseconds>(Clock::now()); };
    return context;
}

// Only the exact text "true" counts: a missing value, "True" and "1" all read as off.
bool setting_is_true(const std::optional<std::string>& value) { return value && *value == "true"; }

// Text that is not a whole decimal number in range gives 24: "", "+", "12h" and "1.5" all do.
// "+12" gives 12 and "-3" gives -3; zero and negative values are passed on as they are, and
// lookup_due() then finds a lookup due at each tick unless the stored time lies ahead of the
// clock.
std::int64_t read_interval_hours(const std::optional<std::string>& value) {
    constexpr std::int64_t kDefault = 24;
    if (!value) return kDefault;
    std::string_view s = *value;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return kDefault;
    for (char c : s) {
        if (c < '0' || c > '9') return kDefault;
    }
    // Read as the magnitude with the sign in front, so that the smallest
    // value is in range.
    std::string text = negative ? "-" + std::string(s) : std::string(s);
    std::int64_t out = 0;
    // from_chars() accepts a leading minus but no plus, which is why the sign was taken off and
    // only the minus put back. A number beyond 64 bits comes back as an error and so gives the
    // default.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
    return out;
}

// Gives the UTC second and the nanoseconds within it. "2024-05-01T02:30:00.25+02:00" has its 120
// offset minutes subtracted and becomes 00:30:00 UTC with 250'000'000 ns. Text left over after the
// offset, or no offset at all, makes the whole value unreadable.
std::optional<Instant> parse_rfc3339(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test must come before the fixed positions up to s[18] are read; the later lines
    // rely on it.
    if (!parse_digits(s, 4, year) || s.size() < 19 || s[4] != '-') return std::nullopt;
    if (!parse_digits(s.substr(5), 2, month) || s[7] != '-') return std::nullopt;
    if (!parse_digits(s.substr(8), 2, day)) return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!parse_digits(s.substr(11), 2, hour) || s[13] != ':') return std::nullopt;
    if (!parse_digits(s.substr(14), 2, minute) || s[16] != ':') return std::nullopt;
    if (!parse_digits(s.substr(17), 2, second)) return std::nullopt;
    std::string_view rest = s.substr(19);
    std::int64_t nanos = 0;
    if (!rest.empty() && rest[0] == '.') {
        rest.remove_prefix(1);
        std::size_t digits = 0;
        // The first fraction digit counts 100'000'000 ns and each further one a tenth of that.
        // After nine digits the scale is 0, so longer fractions are still consumed but cut off at
        // nanoseconds.
        std::int64_t scale = 100'000'000;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            nanos += (rest[digits] - '0') * scale;
            scale /= 10;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        rest.remove_prefix(digits);
    }
    int offset_minutes = 0;
    if (rest == "Z" || rest == "z") {
        offset_minutes = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int oh = 0, om = 0;
        if (!parse_digits(rest.substr(1), 2, oh) || !parse_digits(rest.substr(4), 2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset_minutes = (oh * 60 + om) * (rest[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses days the month does not have, such as 30 February. Second 60 passes here
    // because it is handled next.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // A leap second is read as the end of the minute before it.
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000;
    }
    sys_seconds secs =
        sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes);
    // Carries the extra second of a leap second so that the stored nanoseconds stay below one
    // second: 23:59:60.25 arrives as second 59 with 1'250'000'000 ns, which adds one second and
    // leaves 250'000'000.
    return Instant{secs + seconds(nanos / 1'000'000'000), nanos % 1'000'000'000};
}

// Writes UTC in a form parse_rfc3339() reads back to the same instant. The fraction takes the
// shortest of 0, 3, 6 or 9 digits that loses nothing: 5'000'000 ns gives ".005", 1'500 ns gives
// ".000001500".
std::string format_rfc3339(Time time) {
    // floor() rounds toward the past, so the time of day stays non-negative for times before 1970
    // too.
    auto day = floor<days>(time);
    year_month_day date(day);
    hh_mm_ss<nanoseconds> tod(time - day);
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    tod.hours().count(), tod.minutes().count(), tod.seconds().count());
    const auto nanos = tod.subseconds().count();
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            out += fmt::format(".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            out += fmt::format(".{:06}", nanos / 1'000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += "+00:00";
    return out;
}

// A missing or unreadable time counts as due, so a damaged setting cannot stop lookups. Otherwise
// the whole hours elapsed must reach the interval: with 24, 86'399 s make 23 hours and are not
// due, 86'400 s are. A stored time in the future gives negative seconds, so with a positive
// interval nothing is due until the clock has passed it.
bool lookup_due(const std::optional<std::string>& last_checked_at, Time now,
                std::int64_t interval_hours) {
    if (!last_checked_at) return true;
    auto last = parse_rfc3339(*last_checked_at);
    if (!last) return true;
    const auto now_s = floor<seconds>(now);
    std::int64_t d_s = (now_s - last->seconds).count();
    std::int64_t d_n = (now - now_s).count() - last->nanos;
    // Give both parts the same sign; then the whole hours are those of the
    // seconds alone, cut toward zero.
    if (d_s > 0 && d_n < 0) {
        d_s -= 1;
    } else if (d_s < 0 && d_n > 0) {
        d_s += 1;
    }
    const std::int64_t hours_elapsed = d_s / 3600;
    return !(hours_elapsed < interval_hours);
}

bool is_up_to_date(const ReleaseInfo& release,
                   const std::optional<std::string>& installed_version) {
    const std::string_view version = release_version(release);
    // A release whose version does not read is never newer, so it ends here as up to date and is
    // not installed.
    if (!is_newer_version(version, kCurrentVersionTag)) return true;
    // After an installation the running process still reports its old version until it restarts.
    // Without the stored version, each due lookup in between would install the same build again. A
    // stored version that does not read does not hold an update back.
    return installed_version && !is_newer_version(version, *installed_version);
}

// The setting holds Base64 of the encrypted token. A value that cannot be decoded or decrypted
// gives an empty token instead of an error, so the lookup is tried without one.
std::string read_token(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto bytes = text::base64_decode(*stored);
    if (!bytes) return {};
    auto token = decrypt_password(*bytes);
    if (!token) return {};
    return *token;
}

// Appends to the whole name and replaces no extension: "/opt/app.bin" becomes "/opt/app.bin.bak".
fs::path backup_path(const fs::path& executable) {
    fs::path out = executable;
    out += ".bak";
    return out;
}

InstallFiles system_install_files() {
    return {
        .create =
            [](const char* path, unsigned mode) {
                // O_EXCL makes the call fail if the name exists at all, even as a dangling link,
                // so the new file is never written through something already there. That is why
                // callers unlink the name first.
                return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            },
        .link = [](const char* from, const char* to) { return ::link(from, to); },
        .rename =
            [](const char* from, const char* to, unsigned flags) {
                // Flags 0 must use plain rename(), because rename_no_replace() falls back to it
                // where renameat2() or its flags are not available.
                return flags == 0 ? ::rename(from, to)
                                  : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
            },
        .unlink = [](const char* path) { return ::unlink(path); },
    };
}

namespace {

// install_build() builds its temporary names from these prefixes and leftover_pid() recognizes
// them by the same ones, so a changed prefix leaves files of earlier builds uncollected.
constexpr std::string_view kTmpPrefix = ".tessarin.new.";
constexpr std::string_view kOldCopyPrefix = ".tessarin.old.";

// The process id of a name ".tessarin.new.<pid>" or ".tessarin.old.<pid>".
std::optional<pid_t> leftover_pid(std::string_view name) {
    if (name.starts_with(kTmpPrefix)) {
        name.remove_prefix(kTmpPrefix.size());
    } else if (name.starts_with(kOldCopyPrefix)) {
        name.remove_prefix(kOldCopyPrefix.size());
    } else {
        return std::nullopt;
    }
    // A leading zero is refused because install_build() never writes one.
    if (name.empty() || name[0] == '0') return std::nullopt;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // from_chars() would accept "-5". kill() takes zero and negative numbers as process groups, so
    // only a positive id may reach process_runs().
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but
// belongs to someone else, so it counts as running.
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// Removes temporary files whose process is gone, and those under this process's own id, so it must
// not run while this process is installing. A stale file whose id a new process has taken stays
// until that process ends. `keep`, the executable, is spared even if its name has the same form.
void remove_leftover_update_files(const fs::path& dir, const fs::path& keep) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        auto pid = leftover_pid(name);
        if (!pid || path.filename() == keep.filename()) continue;
        // Another running copy of the program may be writing its own.
        if (*pid != ::getpid() && process_runs(*pid)) continue;
        struct stat st {};
        // lstat() looks at the entry itself, so a link is removed as a link and its target is left
        // alone. Directories and other kinds are skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        ::unlink(path.c_str());
    }
}

namespace {

// The download's failure texts, by what went wrong.
std::string download_error(const net::TransportError& error, const UpdateLimits& limits,
                           milliseconds timeout, std::string_view what) {
    // Tested before the kind, since a transfer stopped at its bound is known only by this
    // description.
    if (error.description == UpdateClient::kTooLarge) {
        return fmt::format("{} exceeds the size limit of {} bytes", what,
                           limits.max_download_bytes);
    }
    if (error.kind == net::TransportFailure::Timeout) {
        // Dividing by a floating-point number keeps fractions: 600'000 ms prints as 600 s and
        // 1'500 ms as 1.5 s.
        return fmt::format("{} timed out after {} s", what, timeout.count() / 1000.0);
    }
    if (error.kind == net::TransportFailure::Body) {
        return fmt::format("read body failed: {}", error.description);
    }
    return fmt::format("download failed: {}", error.description);
}

// Owns one descriptor and closes it at the end of its scope; a negative value means there is none,
// so a failed open() can be passed in directly.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership so that the caller can close the descriptor and see the result; the
    // destructor then finds -1 and does not close it a second time.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// 0, or the errno of the write that failed.
int write_all(int fd, const char* data, std::size_t size) {
    // write() may take fewer bytes than it was given, so the rest is offered again from where it
    // stopped. An interrupted call wrote nothing and is repeated.
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A file's size and the SHA-256 of its bytes in lower-case hex.
struct Digest {
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const Digest&) const = default;
};

// Reads `from` to its end, writing each piece to `to` too unless that is
// -1. The errno of a read or write that failed.
std::expected<Digest, int> stream_file(int from, int to) {
    // Reads from the descriptor's current position and leaves it at the end, so a second pass over
    // the same descriptor needs a seek first.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
        // Callers expect an errno, and a hash that cannot be set up has none of its own, so ENOMEM
        // stands for it.
        return std::unexpected(ENOMEM);
    }
    Digest out;
    // One 64 KiB buffer serves the whole file, so the memory used does not grow with the
    // executable.
    std::vector<char> buf(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        EVP_DigestUpdate(md.get(), buf.data(), got);
        out.size += got;
        if (to >= 0) {
            if (int error = write_all(to, buf.data(), got); error != 0) {
                return std::unexpected(error);
            }
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1) return std::unexpected(ENOMEM);
    out.sha256.reserve(2 * len);
    for (unsigned int k = 0; k < len; ++k) out.sha256 += fmt::format("{:02x}", digest[k]);
    return out;
}

// Whether `file` is a regular file (not a link to one) with these bytes.
bool holds(const fs::path& file, const Digest& digest) {
    // Non-blocking, so that a FIFO planted under the name cannot stall the tick.
    Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // fstat() on the open descriptor, not on the path, ties the type and size tests to the very
    // file that is read next. A different size answers the question without hashing.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != digest.size) {
        return false;
    }
    auto read = stream_file(fd.get(), -1);
    return read && *read == digest;
}

// The backup an installation made, as the settings keep it.
struct BackupRecord {
    Digest digest;
    fs::path path;
};

// The stored form is "<size> <sha256> <path>". Only the first two spaces separate, so the path may
// hold spaces itself: "1048576 <64 digits> /opt/my apps/tessarin.bak" reads whole. A damaged
// record counts as none, which means install_build() deletes no existing backup on its word.
std::optional<BackupRecord> read_backup_record(const UpdateContext& context) {
    if (!context.get_setting) return std::nullopt;
    auto stored = context.get_setting(keys::UPDATES_BACKUP);
    if (!stored || !*stored) return std::nullopt;
    std::string_view text = **stored;
    const auto first = text.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find(' ', first + 1);
    if (second == std::string_view::npos || second + 1 >= text.size()) return std::nullopt;
    BackupRecord record;
    const std::string_view size = text.substr(0, first);
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), record.digest.size);
    if (ec != std::errc() || end != size.data() + size.size()) return std::nullopt;
    record.digest.sha256 = text.substr(first + 1, second - first - 1);
    if (record.digest.sha256.size() != 64) return std::nullopt;
    record.path = std::string(text.substr(second + 1));
    return record;
}

// A write that fails leaves the backup unknown, so the next installation
// keeps it and takes another name: the safe side.
void write_backup_record(const UpdateContext& context, const std::optional<BackupRecord>& record) {
    // No record is stored as empty text; read_backup_record() finds no space in it and gives none
    // back.
    if (!context.set_setting) return;
    (void)context.set_setting(keys::UPDATES_BACKUP,
                              record ? fmt::format("{} {} {}", record->digest.size,
                                                   record->digest.sha256, record->path.string())
                                     : std::string());
}

// Bounds the search in install_build(): the names run from ".bak" through ".bak.1" to ".bak.99".
constexpr unsigned kMaxBackupNames = 100;

fs::path numbered_backup(const fs::path& executable, unsigned n) {
    fs::path out = backup_path(executable);
    if (n > 0) out += fmt::format(".{}", n);
    return out;
}

// rename() that never replaces `to`. Where the file system knows no
// renameat2() flags, a file that appears between the look and the rename
// could still be replaced; nothing better is possible there.
int rename_no_replace(const InstallFiles& files, const fs::path& from, const fs::path& to) {
    if (files.rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These errors say that the flags are not supported. Others are real results, above all
    // EEXIST, which install_build() answers by trying the next name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        // Sets the errno that RENAME_NOREPLACE would have given, so the caller need not know which
        // way was taken.
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return files.rename(from.c_str(), to.c_str(), 0);
}

std::expected<void, std::string> write_new_file(const InstallFiles& files, const fs::path& tmp,
                                                const fs::path& dir, std::string_view bytes) {
    // A file left by an earlier attempt, or something planted under the
    // name, is removed rather than written through.
    if (files.unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected("write tmp: " + os_error(errno));
    }
    // The file is closed to other users while it is being written; it gets its final 0755 only
    // once it is whole.
    Fd fd(files.create(tmp.c_str(), 0700));
    if (fd.get() < 0) return std::unexpected("write tmp: " + os_error(errno));
    if (int error = write_all(fd.get(), bytes.data(), bytes.size()); error != 0) {
        return std::unexpected("write tmp: " + os_error(error));
    }
    // The bytes must be on disk before the file takes the executable's name, or a crash after the
    // rename could leave that name on an empty or partial file.
    if (::fsync(fd.get()) != 0) return std::unexpected("write tmp: " + os_error(errno));
    {
        Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dirfd.get() < 0 || ::fsync(dirfd.get()) != 0) {
            return std::unexpected("write tmp: " + os_error(errno));
        }
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected("stat tmp: " + os_error(errno));
    // fchmod is not subject to the file-creation mask.
    if (::fchmod(fd.get(), 0755) != 0) return std::unexpected("chmod tmp: " + os_error(errno));
    // Closed by hand because close() can still report a write error, which the destructor would
    // drop.
    if (::close(fd.release()) != 0) return std::unexpected("write tmp: " + os_error(errno));
    return {};
}

// A whole copy of the old build under `copy`, with its permissions; the
// errno of what failed.
int copy_old_build(const InstallFiles& files, int exe_fd, const struct stat& exe_st,
                   const fs::path& copy) {
    if (files.unlink(copy.c_str()) != 0 && errno != ENOENT) return errno;
    // Readable by the owner alone until the copy is whole; the old build's own permission bits are
    // put on at the end, regardless of the file-creation mask.
    Fd out(files.create(copy.c_str(), 0600));
    if (out.get() < 0) return errno;
    // install_build() has already hashed this descriptor to its end, so without the seek the copy
    // would be empty.
    if (::lseek(exe_fd, 0, SEEK_SET) != 0) return errno;
    if (auto copied = stream_file(exe_fd, out.get()); !copied) return copied.error();
    if (::fchmod(out.get(), exe_st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) return errno;
    if (::close(out.release()) != 0) return errno;
    return 0;
}

void sync_dir(const fs::path& dir) {
    // A directory that cannot be opened or synced is passed over: callers have done their renames
    // by then, and only their durability is at stake.
    Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirfd.get() >= 0) ::fsync(dirfd.get());
}

}  // namespace

// Writes the new build beside the executable, hashes the old build, gives it a backup name and
// renames the new file over the executable. Until that last rename the executable is still the old
// build, so each earlier failure only has to clean up. No signature is looked at here: the caller
// must have verified `build`.
std::expected<void, std::string> install_build(const UpdateContext& context,
                                               std::string_view build) {
    if (!context.executable) return std::unexpected("current_exe: " + context.executable.error());
    const fs::path& exe = *context.executable;
    const fs::path dir = exe.parent_path();
    if (dir.empty()) return std::unexpected("current_exe has no parent dir");
    // The temporary file must be in the executable's own directory, because rename() does not work
    // across file systems. The process id in the name lets a later tick tell abandoned files from
    // those in use.
    const fs::path tmp = dir / fmt::format("{}{}", kTmpPrefix, ::getpid());
    const fs::path old_copy = dir / fmt::format("{}{}", kOldCopyPrefix, ::getpid());
    // write_new_file() begins by unlinking `tmp`, which would delete the running program if it had
    // that name.
    if (tmp == exe || old_copy == exe) {
        return std::unexpected("current_exe: its name is taken by the update's own files");
    }
    const InstallFiles& files = context.files;
    // No failure leaves a file of the installation behind.
    auto fail = [&](std::string error) -> std::expected<void, std::string> {
        files.unlink(tmp.c_str());
        files.unlink(old_copy.c_str());
        sync_dir(dir);
        return std::unexpected(std::move(error));
    };

    if (auto written = write_new_file(files, tmp, dir, build); !written) {
        return fail(written.error());
    }

    // What the old build is, so that the next installation knows the
    // backup as its own while it is unchanged.
    Fd exe_fd(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat exe_st {};
    if (exe_fd.get() < 0 || ::fstat(exe_fd.get(), &exe_st) != 0) {
        return fail("read exe: " + os_error(errno));
    }
    auto digest = stream_file(exe_fd.get(), -1);
    if (!digest) return fail("read exe: " + os_error(digest.error()));

    // The executable never leaves its path: the backup is a second name for
    // it, or where the file system refuses one, a copy that is named once
    // it is whole; then the new file replaces it in one rename.
    const auto previous = read_backup_record(context);
    bool previous_removed = false;
    // Puts the settings back after a failure, since the loop below overwrites the record before a
    // backup exists. If the earlier backup has been deleted by then, its record is cleared
    // instead.
    auto keep_previous = [&] {
        write_backup_record(context, previous_removed ? std::nullopt : previous);
    };
    bool copied = false;
    std::optional<fs::path> bak;
    int error = EEXIST;
    // Takes the first free backup name. If "tessarin.bak" is a file the settings do not know,
    // link() fails with EEXIST and "tessarin.bak.1" is tried.
    for (unsigned n = 0; n < kMaxBackupNames && !bak; ++n) {
        const fs::path name = numbered_backup(exe, n);
        // An old backup is deleted only if the record names it and its size and hash still match;
        // a file the user put there or changed is kept.
        if (previous && previous->path == name && holds(name, previous->digest)) {
            previous_removed = files.unlink(name.c_str()) == 0;
        }
        // Recorded before the name is taken: a backup made just before the
        // process is killed is still known as one.
        write_backup_record(context, BackupRecord{*digest, name});
        // A hard link is tried until it fails for a reason other than a taken name. From then on
        // `copied` is set, and the remaining names are tried by renaming the one finished copy.
        if (!copied) {
            if (files.link(exe.c_str(), name.c_str()) == 0) {
                bak = name;
                break;
            }
            error = errno;
            if (error == EEXIST) continue;
            if (int copy_error = copy_old_build(files, exe_fd.get(), exe_st, old_copy);
                copy_error != 0) {
                keep_previous();
                return fail("copy exe -> bak: " + os_error(copy_error));
            }
            copied = true;
        }
        if (rename_no_replace(files, old_copy, name) == 0) {
            bak = name;
            break;
        }
        // A taken name goes on to the next number; another error would only repeat itself, so the
        // search ends and is reported below.
        error = errno;
        if (error != EEXIST) break;
    }
    if (!bak) {
        keep_previous();
        return fail("rename exe -> bak: " + os_error(error));
    }

    // The rename is atomic: a program start at this moment finds the old build or the new one,
    // never a gap. The running process keeps executing the old file, which lives on under its
    // backup name when that is a hard link.
    if (files.rename(tmp.c_str(), exe.c_str(), 0) != 0) {
        // Saved at once, because the unlink and the settings write below may change errno.
        const int rename_error = errno;
        // The executable is still the old build: the backup just made goes.
        files.unlink(bak->c_str());
        keep_previous();
        return fail("rename tmp -> exe: " + os_error(rename_error));
    }
    sync_dir(dir);
    return {};
}

// The steps go from cheap to irreversible: client and key, build, signature, check, installation.
// An error on the way leaves the installed files as they were.
std::expected<void, std::string> download_and_apply(const UpdateContext& context,
                                                    std::string_view token,
                                                    const ReleaseInfo& release,
                                                    std::string_view repo_url,
                                                    std::string_view public_key) {
    const UpdateLimits& limits = context.limits;
    auto client = build_client(token, repo_url);
    if (!client) return std::unexpected(client.error());
    // Without a key nothing could be verified: no reason to download.
    if (auto usable = check_public_key(public_key); !usable) return usable;

    auto answer =
        client->get(release.download_url, limits.download_timeout, limits.max_download_bytes);
    if (!answer)
        return std::unexpected(
            download_error(answer.error(), limits, limits.download_timeout, "download"));
    // Any answer outside 2xx is an error here, or the body of a 404 page would be taken for the
    // build.
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected(fmt::format("download returned {}: {}", status_text(answer->status),
                                           release.download_url));
    }
    const std::string& bytes = answer->body;

    // Nothing on disk changes for a file that the makers did not sign.
    if (release.signature_url.empty()) {
        return std::unexpected(fmt::format("release {} has no signature {}.sig; nothing installed",
                                           release.tag, release.asset_name));
    }
    // Ample for both accepted forms, 64 raw bytes or 88 Base64 characters with white space, while
    // keeping a wrong address from sending a large file.
    constexpr std::uint64_t kMaxSignatureBytes = 4096;
    auto sig = client->get(release.signature_url, limits.lookup_timeout, kMaxSignatureBytes);
    if (!sig) {
        return std::unexpected(
            download_error(sig.error(), limits, limits.lookup_timeout, "signature download"));
    }
    if (sig->status < 200 || sig->status > 299) {
        return std::unexpected(fmt::format("signature download returned {}: {}",
                                           status_text(sig->status), release.signature_url));
    }
    // Tag and version are passed separately, so a build under the tag "latest" is checked against
    // the version in the release's name. These are the same bytes that are installed below, with
    // no second read in between.
    auto verified = verify_release_signature(
        public_key, release.tag, release_version(release), release.asset_name,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), sig->body);
    if (!verified) return std::unexpected(verified.error());

    return install_build(context, bytes);
}

// One round of the updater. Being switched off, not due, up to date or without auto-apply is a
// normal end and returns success; an error means that a step failed.
std::expected<void, std::string> run_auto_update_tick(const UpdateContext& context) {
    // Done before the settings are read, so files of an interrupted installation disappear even
    // while updates are switched off.
    if (context.executable && context.executable->has_parent_path()) {
        remove_leftover_update_files(context.executable->parent_path(), *context.executable);
    }
    const auto& get = context.get_setting;
    auto enabled = get(keys::UPDATES_ENABLED);
    if (!enabled) return std::unexpected(enabled.error());
    if (!setting_is_true(*enabled)) return {};

    auto interval_text = get(keys::UPDATES_CHECK_INTERVAL_HOURS);
    if (!interval_text) return std::unexpected(interval_text.error());
    const std::int64_t interval = read_interval_hours(*interval_text);

    auto last_checked = get(keys::UPDATES_LAST_CHECKED_AT);
    if (!last_checked) return std::unexpected(last_checked.error());
    const Time now = context.now();
    if (!lookup_due(*last_checked, now, interval)) return {};

    auto base_url = get(keys::UPDATES_BASE_URL);
    if (!base_url) return std::unexpected(base_url.error());
    const std::string repo_url = base_url->value_or(std::string(kDefaultRepositoryUrl));

    auto train = get(keys::UPDATES_TRAIN);
    if (!train) return std::unexpected(train.error());
    // Only the exact value "latest" chooses that train; an unset or unknown value means the
    // release train.
    const bool latest_train = train->value_or("release") == "latest";

    auto stored_token = get(keys::UPDATES_FORGEJO_TOKEN);
    // Unlike the other settings, a token that cannot be read does not end the tick: the lookup
    // goes on without it.
    const std::string token = stored_token ? read_token(*stored_token) : std::string();

    auto release = fetch_latest(repo_url, token, latest_train, context.limits);
    // Returns before the lookup time is stored, so a server that could not be reached is asked
    // again at the next tick and not after a whole interval.
    if (!release) return std::unexpected(release.error());

    (void)context.set_setting(keys::UPDATES_LAST_CHECKED_AT, format_rfc3339(now));

    auto installed_version = get(keys::UPDATES_LAST_INSTALLED_TAG);
    if (!installed_version) return std::unexpected(installed_version.error());
    auto installed_published = get(keys::UPDATES_LAST_INSTALLED_PUBLISHED_AT);
    if (!installed_published) return std::unexpected(installed_published.error());
    if (is_up_to_date(*release, *installed_version)) {
        TLOG_INFO(kTarget, "auto-update: no new version", {{"tag", release->tag}});
        return {};
    }

    auto auto_apply = get(keys::UPDATES_AUTO_APPLY);
    if (!auto_apply) return std::unexpected(auto_apply.error());
    if (!setting_is_true(*auto_apply)) {
        TLOG_INFO(kTarget, "auto-update: new version available (auto-apply off)",
                  {{"tag", release->tag}});
        return {};
    }

    // An unset key is passed on as no key, and check_public_key() refuses that before anything is
    // downloaded.
    auto public_key = get(kPublicKeySetting);
    if (!public_key) return std::unexpected(public_key.error());

    TLOG_INFO(kTarget, "auto-update: applying", {{"tag", release->tag}});
    // The lookup time is already stored, so a failed download or installation is tried again after
    // the interval, 24 hours by default. The installed version is stored only after success, or a
    // failed build would count as installed.
    if (auto applied =
            download_and_apply(context, token, *release, repo_url, public_key->value_or(""));
        !applied) {
        return applied;
    }
    (void)context.set_setting(keys::UPDATES_LAST_INSTALLED_TAG, release_version(*release));
    (void)context.set_setting(keys::UPDATES_LAST_INSTALLED_PUBLISHED_AT, release->published_at);
    TLOG_INFO(kTarget, "auto-update applied; restart required", {{"tag", release->tag}});
    return {};
}

// The context is built once, but each tick reads the settings anew, so a changed setting takes
// effect without a restart. A tick does not see the stop token: a stop during a download takes
// effect when the tick returns.
void auto_update_loop(std::stop_token stop, ExecutablePath executable) {
    const UpdateLoopTiming timing = update_loop_timing();
    const UpdateContext context = default_update_context(std::move(executable), timing.limits);
    if (!sleep_for(stop, timing.first_wait)) return;
    for (;;) {
        // A failed tick is logged and the loop goes on, so a passing network error does not end
        // updating for the life of the process.
        if (auto tick = run_auto_update_tick(context); !tick) {
            TLOG_WARN(kTarget, "auto-update tick failed", {{"error", tick.error()}});
        }
        if (!sleep_for(stop, timing.period)) return;
    }
}

}  // namespace tessarin::services
