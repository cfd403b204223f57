#pragma once

#include <string_view>

namespace tessarin::text {

// `s` without leading and trailing white space, as Unicode's White_Space
// property defines it (ASCII blanks and controls 9-13, U+0085, no-break
// spaces, the typographic spaces, line and paragraph separators, U+3000).
// Bytes that are not well-formed UTF-8 are never white space.
std::string_view trim_space(std::string_view s);

}  // namespace tessarin::text
