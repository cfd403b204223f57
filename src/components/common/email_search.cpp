/*
 * Turns the text of a search box into terms and tests messages against them. Both sides pass
 * through lower_text, so the matching itself is a plain byte search for a substring. A message has
 * to satisfy all the terms, while a term without a key is satisfied by any one field. Callers that
 * test the same messages repeatedly can keep LoweredEmail objects; the EmailSummary overload
 * builds one for each call.
 */
#include "components/common/email_search.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>

namespace tessarin::components {

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

const std::string kNoKey;

// A term without a key equals none of the four names and falls through to the last return, which
// tries all the fields. An empty needle is found in any text, so such a term matches every
// message.
bool term_matches(const LoweredEmail& e, const SearchTerm& t) {
    const std::string& key = t.key ? *t.key : kNoKey;
    const std::string& n = t.needle;
    if (key == "from") return contains(e.from_address, n) || contains(e.from_name, n);
    if (key == "to") {
        return std::any_of(e.to.begin(), e.to.end(),
                           [&](const std::string& s) { return contains(s, n); });
    }
    if (key == "subject") return contains(e.subject, n);
    if (key == "date") return contains(e.date, n);
    return contains(e.from_address, n) || contains(e.from_name, n) ||
           std::any_of(e.to.begin(), e.to.end(),
                       [&](const std::string& s) { return contains(s, n); }) ||
           contains(e.subject, n) || contains(e.date, n);
}

}  // namespace

std::string lower_text(std::string_view text) {
    // ASCII text needs no conversion, so the common case avoids ICU and its buffers.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // UTF-8 -> UTF-16, lower-cased with the root locale's full mapping (final
    // sigma included), back to UTF-8. Ill-formed bytes become U+FFFD.
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // This first call only measures: with no room to write, ICU stores the needed length in units
    // and sets an overflow status. ICU functions do nothing when entered with a failure status, so
    // it must be reset before the real call.
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    status = U_ZERO_ERROR;
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    u_strFromUTF8WithSub(wide.data(), units, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing can lengthen text: U+0130 is one UTF-16 unit but becomes two, an i and a
    // combining dot. The spare units cover a few such cases.
    std::u16string lowered(wide.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t got =
            u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(),
                         static_cast<int32_t>(wide.size()), "", &status);
        // On overflow ICU returns the full length it needs, so the second attempt has exactly
        // enough room.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lowered.assign(static_cast<std::size_t>(got), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        lowered.resize(static_cast<std::size_t>(got));
        break;
    }
    status = U_ZERO_ERROR;
    int32_t bytes = 0;
    u_strToUTF8(nullptr, 0, &bytes, lowered.data(), static_cast<int32_t>(lowered.size()), &status);
    status = U_ZERO_ERROR;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    u_strToUTF8(out.data(), bytes, nullptr, lowered.data(), static_cast<int32_t>(lowered.size()),
                &status);
    // A buffer filled exactly leaves no room for a terminator, which ICU reports as a warning;
    // U_FAILURE ignores warnings. On a real failure the text comes back in its original case.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

// For example, from:Ann "Big deal" gives the term {from, ann} and the keyless term "big deal". A
// quote opens a phrase only at the start of a term, so from:"Ann Lee" splits at the blank into
// {from, "ann} and the word lee", quotes kept.
std::vector<SearchTerm> parse_search_query(std::string_view text) {
    // Blanks, quotes and colons are ASCII, so walking bytes walks the same
    // boundaries as walking characters: no UTF-8 continuation byte equals one.
    std::vector<SearchTerm> terms;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        if (text[pos] == '"') {
            const std::size_t start = pos + 1;
            std::size_t end = text.find('"', start);
            // An unclosed quote takes the rest of the text as its phrase, so a phrase still being
            // typed already searches.
            if (end == std::string_view::npos) end = text.size();
            terms.push_back({std::nullopt, lower_text(text.substr(start, end - start))});
            pos = end == text.size() ? end : end + 1;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        // Only the first colon divides the word: subject:re:plan looks for re:plan in the subject.
        const std::size_t colon = word.find(':');
        if (colon != std::string_view::npos) {
            std::string key = lower_text(word.substr(0, colon));
            std::string value = lower_text(word.substr(colon + 1));
            // An unknown key or a missing value leaves the word whole, so "from:" and "12:30" are
            // searched as typed, colon included, in all fields.
            if (!value.empty() &&
                (key == "from" || key == "to" || key == "subject" || key == "date")) {
                terms.push_back({std::move(key), std::move(value)});
                continue;
            }
        }
        terms.push_back({std::nullopt, lower_text(word)});
    }
    return terms;
}

LoweredEmail::LoweredEmail(const models::EmailSummary& email)
    : from_address(lower_text(email.from.address)),
      from_name(email.from.name ? lower_text(*email.from.name) : std::string()),
      subject(lower_text(email.subject)),
      date(lower_text(email.date)) {
    // Each recipient adds two entries, the address and then the name.
    to.reserve(email.to.size() * 2);
    for (const auto& a : email.to) {
        to.push_back(lower_text(a.address));
        to.push_back(a.name ? lower_text(*a.name) : std::string());
    }
}

bool matches_filters(const LoweredEmail& email, const std::vector<SearchTerm>& terms) {
    return std::all_of(terms.begin(), terms.end(),
                       [&](const SearchTerm& t) { return term_matches(email, t); });
}

bool matches_filters(const models::EmailSummary& email, const std::vector<SearchTerm>& terms) {
    // Returns before lower-casing every field when there is nothing to look for.
    if (terms.empty()) return true;
    return matches_filters(LoweredEmail(email), terms);
}

}  // namespace tessarin::components
