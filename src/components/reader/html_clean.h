#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::components {

// A message's HTML made safe to insert into the interface's own document:
// parsed as a browser would (gumbo) and written back with only the
// elements, attributes and URL schemes of an allow-list. Scripts, frames,
// plug-ins, forms and their controls, SVG and MathML, <meta>, <base> and
// <link> go with everything inside them; event handlers and every attribute
// not on the list go; a URL stays only with http, https, mailto, tel or cid,
// a data: URL only as the source of a raster image, and a bare fragment only
// as a link. Markup, inline styles, <style> elements and images remain.
//
// Any input is safe to pass: past 256 nested elements a message keeps its
// text but not its markup (deeper elements are unwrapped), nothing recurses
// per level, and time and memory grow linearly with the input. A large body
// is parsed in pieces on a few threads of its own, also inside one big
// table, list or wrapper <div>; the result is the same as parsing it whole.
std::string clean_email_html(std::string_view html);

// The same; `pieces`, when given, is set to how many pieces the result was
// joined from (1: parsed whole).
std::string clean_email_html(std::string_view html, std::size_t* pieces);

// The same, always parsed in one piece: what the pieces are checked against.
std::string clean_email_html_whole(std::string_view html);

}  // namespace tessarin::components
