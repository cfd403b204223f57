#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::db {

// Checks that `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Returns none when it is, else a message that names
// the offset of the first bad sequence, so a caller can report where a stored
// text went wrong.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace tessarin::db
