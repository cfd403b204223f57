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
// table, list or wrapper <div>; the result is the same as parsing it whole:
// each cut is checked against the parser's own state there, and where one
// fails the body is parsed whole.
std::string clean_email_html(std::string_view html);

// The same; `pieces`, when given, is set to how many pieces the result was
// joined from (1: parsed whole).
std::string clean_email_html(std::string_view html, std::size_t* pieces);

// How a large body is cut: into at most `max_pieces` pieces (each parsed on
// a thread of its own) of at least `min_piece` bytes; a body shorter than
// two of those is parsed whole.
struct PieceSizes {
    std::size_t min_piece;
    std::size_t max_pieces;
};

// What clean_email_html uses: 1 MiB, and as many pieces as the machine has
// threads, up to four.
PieceSizes default_piece_sizes();

// The same with other sizes (tests cut small bodies).
std::string clean_email_html(std::string_view html, std::size_t* pieces, const PieceSizes& sizes);

// The same, always parsed in one piece: what the pieces are checked against.
std::string clean_email_html_whole(std::string_view html);

// How deep the parser nests the elements of `html` once the nesting bound
// has left out what goes past it: what the bound holds, for tests (the
// written result is unwrapped past the bound anyway).
std::size_t parsed_depth(std::string_view html);

}  // namespace tessarin::components
