#pragma once

// The names that downloaded files are saved under. Pure text work, so that
// the views that show an attachment's name show the very name it is saved
// under, and the shell that saves it uses the same rules.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::text {

// The longest a file name may be on the file systems we save to, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name a downloaded file is saved under: the last part of what the page
// suggested, so it can never name another directory, with nothing that is
// not seen: every format character (among them the controls of
// bidirectional text, which would show the name's end as something else,
// and the zero-width ones), the line and paragraph separators, U+0085, the
// Hangul fillers and the tag characters are dropped, and each run of spaces
// of any width (U+3000 included) is one ASCII space, so that no gap pushes
// the real extension out of sight. Never empty, "." or "..".
std::string download_file_name(std::string_view suggested);

// The name an attachment is saved under, and the one the interface shows
// for it: download_file_name() of its last path part without leading dots
// (a message cannot plant a hidden file), with every control character
// (line breaks, tabs, escapes) as "_", cut to kMaxFileNameBytes by
// fit_file_name() with its whole extension kept. Everything else stays as
// the message names it, backslashes and quotes included.
std::string attachment_file_name(std::string_view name);

// Where the extension of `name` begins (its size when it has none): the
// last dotted part, with a short one of letters before it (".tar.gz"); a
// leading dot starts no extension.
std::size_t extension_start(std::string_view name);

// `stem` followed by `tail` (an extension, with a counter before it), cut
// to `limit` bytes where it is longer: the stem is shortened at a character
// boundary and the tail kept, unless the tail alone leaves no room for a
// character of the stem; then the whole name is cut.
std::string fit_file_name(std::string_view stem, std::string_view tail,
                          std::size_t limit = kMaxFileNameBytes);

}  // namespace tessarin::text
