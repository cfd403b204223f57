/*
 * Works out the data directory and the environment variables that the window needs at start. The
 * choosing functions take their inputs as arguments or through a lookup function and only return a
 * result, while set_display_variables and set_window_start_variables feed them the real
 * environment through read_env and write the outcome with apply. Setting variables changes state
 * shared by the whole process, so those two calls belong before other threads read the
 * environment.
 */
#include "main/startup.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "log/panic.h"
#include "text/utf8.h"

namespace tessarin::app {

std::vector<std::string> collect_args(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::string choose_data_dir(std::span<const std::string> args,
                            const std::optional<std::string>& env_data_dir) {
    // The bound i + 1 < size keeps args[i + 1] in range, so a trailing "--data-dir" is never
    // tested and the environment decides. Writing it as an addition also keeps an empty span from
    // wrapping below zero.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--data-dir") return args[i + 1];
    }
    if (env_data_dir && text::is_valid_utf8(*env_data_dir)) return *env_data_dir;
    return std::string(kDefaultDataDir);
}

std::optional<std::string> read_env(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::vector<EnvAssignment> display_variable_assignments(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    static constexpr std::array<std::pair<const char*, const char*>, 3> kDefaults{{
        {"GDK_BACKEND", "x11"},
        {"GDK_SCALE", "1"},
        {"GDK_DPI_SCALE", "1"},
    }};
    std::vector<EnvAssignment> out;
    for (const auto& [name, value] : kDefaults) {
        const auto current = lookup(name);
        if (!current || current->empty() || !text::is_valid_utf8(*current)) {
            out.push_back({name, value});
        }
    }
    return out;
}

namespace {

void apply(const std::vector<EnvAssignment>& assignments) {
    for (const auto& a : assignments) {
        // The final 1 overwrites an existing value, which is needed because a variable that is set
        // but empty or not valid UTF-8 is also replaced. If a later variable fails, the earlier
        // ones stay set.
        if (::setenv(a.name.c_str(), a.value.c_str(), 1) != 0) {
            throw Panic(fmt::format("failed to set environment variable `{}` to `{}`: {}", a.name,
                                    a.value, std::strerror(errno)));
        }
    }
}

}  // namespace

void set_display_variables() { apply(display_variable_assignments(&read_env)); }

std::vector<EnvAssignment> window_start_assignments(
    const std::function<std::optional<std::string>(const char*)>& lookup, bool dri_device) {
    std::vector<EnvAssignment> out{{"GDK_BACKEND", "x11"}};
    // An unset variable gives nullopt, which compares unequal, so it counts as no Wayland session.
    const bool wayland = lookup("XDG_SESSION_TYPE") == std::optional<std::string>("wayland");
    if (wayland && dri_device) {
        // This branch ignores a value already present, unlike the next one: a variable set to "0"
        // becomes "1" here, but stays "0" where there is no DRI device.
        out.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
    } else if (!dri_device && !lookup("WEBKIT_DISABLE_DMABUF_RENDERER")) {
        out.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
    }
    return out;
}

void set_window_start_variables() {
    // With an error code, a failed check does not throw and simply counts as no device.
    std::error_code ec;
    apply(window_start_assignments(&read_env, std::filesystem::exists("/dev/dri", ec)));
}

}  // namespace tessarin::app
