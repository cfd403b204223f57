/*
 * Maps levels to names and back through one table, whose order must match the Level enumerators
 * because the index serves as the level's number.
 */
#include "log/level.h"

#include <array>
#include <cctype>

namespace tessarin::log {
namespace {

constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

// Only `a` is upper-cased, so `b` must already be upper case, as kNames is.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view level_name(Level level) { return kNames[static_cast<std::size_t>(level)]; }

std::optional<Level> parse_level(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (iequals(text, kNames[i])) return static_cast<Level>(i);
    }
    return std::nullopt;
}

}  // namespace tessarin::log
