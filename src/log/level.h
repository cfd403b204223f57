#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessarin::log {

// Ordered by severity: a filter threshold admits its own level and all above.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// Case-insensitive "trace" .. "error"; nullopt for anything else.
std::optional<Level> parse_level(std::string_view text);

}  // namespace tessarin::log
