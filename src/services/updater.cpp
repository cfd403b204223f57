#include "services/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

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

std::string os_error(int error) {
    return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Sleeps for `duration` unless a stop is requested first; true when the
// full time passed.
bool sleep_for(std::stop_token stop, milliseconds duration) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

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

bool setting_is_true(const std::optional<std::string>& value) { return value && *value == "true"; }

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
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
    return out;
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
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
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // A leap second is read as the end of the minute before it.
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000;
    }
    sys_seconds secs =
        sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes);
    return Instant{secs + seconds(nanos / 1'000'000'000), nanos % 1'000'000'000};
}

std::string format_rfc3339(Time time) {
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
    if (!is_newer_version(version, kCurrentVersionTag)) return true;
    return installed_version && !is_newer_version(version, *installed_version);
}

std::string read_token(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto bytes = text::base64_decode(*stored);
    if (!bytes) return {};
    auto token = decrypt_password(*bytes);
    if (!token) return {};
    return *token;
}

fs::path backup_path(const fs::path& executable) {
    fs::path out = executable;
    out += ".bak";
    return out;
}

namespace {

// What marks a file as a backup this updater made. It sits on the inode, so
// it stays with the old build when the executable's name moves to the new
// one; a file without it is never removed.
constexpr const char* kBackupMark = "user.tessarin.update-backup";
constexpr std::string_view kBackupMarkValue = "1";
constexpr unsigned kMaxBackupNames = 100;

bool is_our_backup(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char value[8] = {};
    const ssize_t n = ::lgetxattr(file.c_str(), kBackupMark, value, sizeof value);
    return n == static_cast<ssize_t>(kBackupMarkValue.size()) &&
           std::string_view(value, static_cast<std::size_t>(n)) == kBackupMarkValue;
}

fs::path numbered_backup(const fs::path& executable, unsigned n) {
    fs::path out = backup_path(executable);
    if (n > 0) out += fmt::format(".{}", n);
    return out;
}

// Gives the executable its second name as the backup: backup_path(), where
// that holds nothing or an earlier backup of ours, else the first free or
// ours of "<name>.bak.1", "<name>.bak.2", ... The name of the backup, or the
// error of the link.
std::expected<fs::path, std::string> link_backup(const fs::path& exe) {
    int error = EEXIST;
    for (unsigned n = 0; n < kMaxBackupNames; ++n) {
        const fs::path bak = numbered_backup(exe, n);
        if (is_our_backup(bak)) ::unlink(bak.c_str());
        // link() never replaces: whatever appeared meanwhile is kept.
        if (::link(exe.c_str(), bak.c_str()) == 0) {
            // Without extended attributes the backup stays unmarked, and the
            // next installation takes a fresh name beside it.
            ::lsetxattr(bak.c_str(), kBackupMark, kBackupMarkValue.data(), kBackupMarkValue.size(),
                        0);
            return bak;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    return std::unexpected(os_error(error));
}

}  // namespace

namespace {

constexpr std::string_view kTmpPrefix = ".tessarin.new.";

// The process id of a name ".tessarin.new.<pid>".
std::optional<pid_t> leftover_pid(std::string_view name) {
    if (!name.starts_with(kTmpPrefix)) return std::nullopt;
    name.remove_prefix(kTmpPrefix.size());
    if (name.empty() || name[0] == '0') return std::nullopt;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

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
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        ::unlink(path.c_str());
    }
}

namespace {

// The download's failure texts, by what went wrong.
std::string download_error(const net::TransportError& error, const UpdateLimits& limits,
                           milliseconds timeout, std::string_view what) {
    if (error.description == UpdateClient::kTooLarge) {
        return fmt::format("{} exceeds the size limit of {} bytes", what,
                           limits.max_download_bytes);
    }
    if (error.kind == net::TransportFailure::Timeout) {
        return fmt::format("{} timed out after {} s", what, timeout.count() / 1000.0);
    }
    if (error.kind == net::TransportFailure::Body) {
        return fmt::format("read body failed: {}", error.description);
    }
    return fmt::format("download failed: {}", error.description);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::expected<void, std::string> write_new_file(const fs::path& tmp, const fs::path& dir,
                                                const std::string& bytes) {
    // A file left by an earlier attempt, or something planted under the
    // name, is removed rather than written through.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected("write tmp: " + os_error(errno));
    }
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd.get() < 0) return std::unexpected("write tmp: " + os_error(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("write tmp: " + os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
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
    if (::close(fd.release()) != 0) return std::unexpected("write tmp: " + os_error(errno));
    return {};
}

void sync_dir(const fs::path& dir) {
    Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirfd.get() >= 0) ::fsync(dirfd.get());
}

}  // namespace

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
    auto verified = verify_release_signature(
        public_key, release.tag, release_version(release), release.asset_name,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), sig->body);
    if (!verified) return std::unexpected(verified.error());

    if (!context.executable) return std::unexpected("current_exe: " + context.executable.error());
    const fs::path& exe = *context.executable;
    const fs::path dir = exe.parent_path();
    if (dir.empty()) return std::unexpected("current_exe has no parent dir");
    const fs::path tmp = dir / fmt::format("{}{}", kTmpPrefix, ::getpid());
    if (tmp == exe) {
        return std::unexpected("current_exe: its name is taken by the update's own files");
    }

    if (auto written = write_new_file(tmp, dir, bytes); !written) return written;

    // The executable never leaves its path: the backup is a second name
    // for it, and the new file replaces it in one rename.
    auto bak = link_backup(exe);
    if (!bak) return std::unexpected("rename exe -> bak: " + bak.error());
    if (::rename(tmp.c_str(), exe.c_str()) != 0) {
        const int error = errno;
        // The executable is still the old one; drop the name just added,
        // and the mark with it.
        ::unlink(bak->c_str());
        ::lremovexattr(exe.c_str(), kBackupMark);
        sync_dir(dir);
        return std::unexpected("rename tmp -> exe: " + os_error(error));
    }
    sync_dir(dir);
    return {};
}

std::expected<void, std::string> run_auto_update_tick(const UpdateContext& context) {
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
    const bool latest_train = train->value_or("release") == "latest";

    auto stored_token = get(keys::UPDATES_FORGEJO_TOKEN);
    const std::string token = stored_token ? read_token(*stored_token) : std::string();

    auto release = fetch_latest(repo_url, token, latest_train, context.limits);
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

    auto public_key = get(kPublicKeySetting);
    if (!public_key) return std::unexpected(public_key.error());

    TLOG_INFO(kTarget, "auto-update: applying", {{"tag", release->tag}});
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

void auto_update_loop(std::stop_token stop, ExecutablePath executable) {
    const UpdateLoopTiming timing = update_loop_timing();
    const UpdateContext context = default_update_context(std::move(executable), timing.limits);
    if (!sleep_for(stop, timing.first_wait)) return;
    for (;;) {
        if (auto tick = run_auto_update_tick(context); !tick) {
            TLOG_WARN(kTarget, "auto-update tick failed", {{"error", tick.error()}});
        }
        if (!sleep_for(stop, timing.period)) return;
    }
}

}  // namespace tessarin::services
