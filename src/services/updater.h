#pragma once

// The periodic self-updater: a tick that decides whether a lookup is due,
// asks the release server, and installs a verified newer build in place of
// the program's executable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "db/settings_keys.h"
#include "services/release.h"

namespace tessarin::services {

// The path of the running executable, taken once when the program starts:
// after an installation the system reports the moved-away file instead.
using ExecutablePath = std::expected<std::filesystem::path, std::string>;
ExecutablePath current_executable();

// The waits of the update task and the limits of its requests. A build for
// tests may define its own update_loop_timing().
struct UpdateLoopTiming {
    std::chrono::milliseconds first_wait{std::chrono::seconds(30)};
    std::chrono::milliseconds period{std::chrono::seconds(600)};
    UpdateLimits limits;
};
UpdateLoopTiming update_loop_timing();

using SettingRead =
    std::function<std::expected<std::optional<std::string>, std::string>(std::string_view key)>;
using SettingWrite =
    std::function<std::expected<void, std::string>(std::string_view key, std::string_view value)>;
using Clock = std::chrono::system_clock;
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

// The calls by which an installation creates, names and removes files, so
// that a test can refuse one or stop the process at one. Each behaves as
// the system call of its name: -1 with errno set on failure. `create`
// opens a new file for writing and fails when the name is taken; `rename`
// takes renameat2()'s flags (0 or RENAME_NOREPLACE).
struct InstallFiles {
    std::function<int(const char* path, unsigned mode)> create;
    std::function<int(const char* from, const char* to)> link;
    std::function<int(const char* from, const char* to, unsigned flags)> rename;
    std::function<int(const char* path)> unlink;
};
InstallFiles system_install_files();

// What a tick works with; the defaults are the settings database, the
// system clock and the system's file calls.
struct UpdateContext {
    ExecutablePath executable = std::unexpected(std::string("not known"));
    UpdateLimits limits;
    SettingRead get_setting;
    SettingWrite set_setting;
    std::function<Time()> now;
    InstallFiles files = system_install_files();
};
UpdateContext default_update_context(ExecutablePath executable, UpdateLimits limits = {});

// The settings key of the key that releases are checked against; its form
// and that of the signatures are described in db/settings_keys.h.
inline constexpr std::string_view kPublicKeySetting = db::keys::UPDATES_PUBLIC_KEY;

// --- the tick's readings of the settings (exposed for tests) ---
// Exactly "true".
bool setting_is_true(const std::optional<std::string>& value);
// A 64-bit signed decimal ("+6", "-3"); anything else, or nothing, is 24.
std::int64_t read_interval_hours(const std::optional<std::string>& value);
// A moment as whole seconds and the nanoseconds within them, so that any
// year a text can hold is representable.
struct Instant {
    std::chrono::sys_seconds seconds;
    std::int64_t nanos = 0;
    bool operator==(const Instant&) const = default;
};
std::optional<Instant> parse_rfc3339(std::string_view text);
// UTC with "+00:00" and the shortest of 0, 3, 6 or 9 fraction digits.
std::string format_rfc3339(Time time);
// Whether the whole hours since `last_checked_at` (cut toward zero) reach
// the interval; an absent or unreadable time is always due.
bool lookup_due(const std::optional<std::string>& last_checked_at, Time now,
                std::int64_t interval_hours);
// Up to date unless the release's version (release_version()) reads as a
// version newer than the running build's and than the last installed one
// (when that reads as a version): neither a release without a version nor
// an older one is ever installed. The tick records the installed version
// under updates.last_installed_tag: the tag on the release train, the
// build's version on the latest train, so that an older build is refused
// on either train after a newer one was installed.
bool is_up_to_date(const ReleaseInfo& release, const std::optional<std::string>& installed_version);
// The stored token: Base64 of its encrypted form; empty when it is missing
// or cannot be read.
std::string read_token(const std::optional<std::string>& stored);
// The executable's whole name with ".bak" added ("tessarin-0.1.bak",
// "mail.AppImage.bak"): cutting at a dot would name another file. The
// installation replaces a file there only when it is the backup it made
// last: the settings record that backup's path, size and SHA-256
// (db::keys::UPDATES_BACKUP), and a file is removed only while it still
// matches them. Any other file is kept, and the backup takes the first free
// name of "<name>.bak.1", "<name>.bak.2", ...
std::filesystem::path backup_path(const std::filesystem::path& executable);
// Removes the ".tessarin.new.<pid>" and ".tessarin.old.<pid>" files that
// installations killed half-way left in `dir`: those of this process and of
// processes that no longer run. Only files and symbolic links are removed,
// never `keep`.
void remove_leftover_update_files(const std::filesystem::path& dir,
                                  const std::filesystem::path& keep);

// One tick; ends with success or the error text of the step that failed.
std::expected<void, std::string> run_auto_update_tick(const UpdateContext& context);

// Downloads the release's asset and its signature, checks the signature
// against `public_key` for the release's tag, its version and the asset's
// name, and puts the file in place of the executable, keeping the previous
// one under backup_path(). The token goes only to `repo_url`'s own origin.
std::expected<void, std::string> download_and_apply(const UpdateContext& context,
                                                    std::string_view token,
                                                    const ReleaseInfo& release,
                                                    std::string_view repo_url,
                                                    std::string_view public_key);

// Puts `build`, already verified, in place of the executable, keeping the
// previous one under backup_path(); the last steps of download_and_apply().
// The executable's path holds the old or the new build, whole, at every
// moment: the backup is a second name of the old file, or a copy of it
// where the file system has no hard links, and the new build replaces the
// old in one rename. Every failure removes the files it made.
std::expected<void, std::string> install_build(const UpdateContext& context,
                                               std::string_view build);

// Waits, then runs a tick every period until `stop` is requested; a failed
// tick is logged as a warning. Runs on a thread of its own.
void auto_update_loop(std::stop_token stop, ExecutablePath executable);

}  // namespace tessarin::services
