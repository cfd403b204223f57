#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The byte offset of the first sequence that is not well-formed, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF; the
// caller keeps surrogates out).
void append_utf8(std::string& out, char32_t cp);

// `bytes` with every ill-formed byte replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// At most `max_bytes` of `text` for display: cut at a character boundary and
// ended with "…" when it is longer. Outside text (a name) can be megabytes;
// a line of the interface shows a few dozen characters of it.
std::string cut_for_display(std::string_view text, std::size_t max_bytes);

}  // namespace tessarin::text
