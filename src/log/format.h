#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "log/field.h"
#include "log/level.h"

namespace tessarin::log {

// RFC 3339 in UTC with microseconds: "2026-12-16T06:44:53.123456Z".
std::string format_timestamp(std::chrono::system_clock::time_point when);

// One complete output line, ending in "\n":
//   2026-12-16T06:44:53.123456Z  INFO tessarin::main: starting tessarin data_dir=/data
// With `color`, the level is coloured and the target dimmed.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, const Fields& fields,
                        bool color);

}  // namespace tessarin::log
