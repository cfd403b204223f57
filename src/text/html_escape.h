#pragma once

#include <string>
#include <string_view>

namespace tessarin::text {

// Where escaped text goes: element content, a double-quoted attribute
// value, or a place that may be either (quoted either way).
enum class HtmlContext { content, attribute, anywhere };

// `text` as HTML that reads back as exactly `text`: "&", "<" and ">" always
// escaped, '"' as well in an attribute, and "'" too anywhere. Nothing else
// changes, so the bytes stay comparable.
std::string escape_html(std::string_view text, HtmlContext where);

}  // namespace tessarin::text
