#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::app {

// Directory used when neither the command line nor the environment names one.
inline constexpr std::string_view kDefaultDataDir = "/data";

// The process arguments, element 0 (the program's name) included.
std::vector<std::string> collect_args(int argc, char** argv);

// The element after the first "--data-dir" that has one, taken unchanged
// (it may be empty or start with "-"); else `env_data_dir` (the raw value of
// TESSARIN_DATA_DIR) when set and valid UTF-8, even empty; else "/data".
// "--data-dir=x" is not recognised.
std::string choose_data_dir(std::span<const std::string> args,
                            const std::optional<std::string>& env_data_dir);

// The value of an environment variable, nullopt when unset.
std::optional<std::string> read_env(const char* name);

struct EnvAssignment {
    std::string name;
    std::string value;
    bool operator==(const EnvAssignment&) const = default;
};

// The display variables to write, in order: GDK_BACKEND=x11, GDK_SCALE=1,
// GDK_DPI_SCALE=1, each only where `lookup` finds it unset, empty or not
// valid UTF-8, so that a value the user chose stays.
std::vector<EnvAssignment> display_variable_assignments(
    const std::function<std::optional<std::string>(const char*)>& lookup);

// Applies display_variable_assignments to the process environment. Throws
// Panic when the system refuses to set a variable.
void set_display_variables();

// The variables set when the window starts, in order: GDK_BACKEND=x11
// always, so the window uses X11 also under Wayland; and
// WEBKIT_DISABLE_DMABUF_RENDERER=1 on a Wayland session with a DRI device, or
// where there is no DRI device at all and the variable is unset (without a
// GPU the DMA-BUF renderer gains nothing and probing for it delays the view).
std::vector<EnvAssignment> window_start_assignments(
    const std::function<std::optional<std::string>(const char*)>& lookup, bool dri_device);

// Applies window_start_assignments to the process environment (the DRI
// device is /dev/dri). Throws Panic when the system refuses a variable.
void set_window_start_variables();

}  // namespace tessarin::app
