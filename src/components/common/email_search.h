#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/email.h"

namespace tessarin::components {

// One term of a message-list search.
struct SearchTerm {
    std::optional<std::string> key;  // "from", "to", "subject" or "date"; none: any field
    std::string needle;              // lower-cased

    bool operator==(const SearchTerm&) const = default;
};

// Words, "double-quoted phrases" and the keyed words from:, to:, subject:,
// date:, in the order of the text. Only blanks separate terms.
std::vector<SearchTerm> parse_search_query(std::string_view text);

// True when the message matches every term (always, without terms).
bool matches_filters(const models::EmailSummary& email, const std::vector<SearchTerm>& terms);

// Full Unicode lower-casing of UTF-8 text.
std::string lower_text(std::string_view text);

// A message's searchable texts, lower-cased once so that a search over a
// whole folder does not lower-case every field at every keystroke.
struct LoweredEmail {
    std::string from_address;
    std::string from_name;        // empty when there is none
    std::vector<std::string> to;  // address, name, address, name, ... (a missing name is empty)
    std::string subject;
    std::string date;

    explicit LoweredEmail(const models::EmailSummary& email);
};

bool matches_filters(const LoweredEmail& email, const std::vector<SearchTerm>& terms);

}  // namespace tessarin::components
