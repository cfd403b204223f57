#include "main/startup.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/panic.h"

namespace tessarin::app {
namespace {

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

std::vector<std::string> collect_args(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::string choose_data_dir(std::span<const std::string> args,
                            const std::optional<std::string>& env_data_dir) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--data-dir") return args[i + 1];
    }
    if (env_data_dir && is_valid_utf8(*env_data_dir)) return *env_data_dir;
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
        if (!current || current->empty() || !is_valid_utf8(*current)) {
            out.push_back({name, value});
        }
    }
    return out;
}

void set_display_variables() {
    for (const auto& a : display_variable_assignments(&read_env)) {
        if (::setenv(a.name.c_str(), a.value.c_str(), 1) != 0) {
            throw Panic(fmt::format("failed to set environment variable `{}` to `{}`: {}", a.name,
                                    a.value, std::strerror(errno)));
        }
    }
}

}  // namespace tessarin::app
