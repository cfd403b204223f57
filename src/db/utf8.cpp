/*
 * Wraps the text scanner's result: a found offset, even 0, becomes a message; no offset becomes
 * none.
 */
#include "db/utf8.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace tessarin::db {

std::optional<std::string> utf8_error(std::string_view bytes) {
    if (auto offset = text::first_invalid_utf8(bytes)) {
        return fmt::format("invalid UTF-8 sequence at byte offset {}", *offset);
    }
    return std::nullopt;
}

}  // namespace tessarin::db
