/*
 * Builds the plain text that a reply or a forward starts from, and picks apart what stands in a
 * recipient field. The functions take views or models and return new strings; all they share is a
 * character facet loaded at first use. Trimming and lower-casing both walk the text through
 * next_code_point, and reply_recipients relies on lower_case to recognise the account's own
 * address.
 */
#include "components/compose/compose_prefill.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cwctype>
#include <locale>

#include "text/utf8.h"

namespace tessarin::components {

namespace {

// Decodes one UTF-8 sequence at `i`; a byte that starts no well-formed
// sequence counts as a code point of its own.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 0x6, so one
    // follows; 0xE2 >> 4 is 0xE, so two do. The 9 marks a byte that cannot lead, such as a stray
    // 0x80.
    std::size_t extra = b < 0x80           ? 0
                        : (b >> 5) == 0x6  ? 1
                        : (b >> 4) == 0xE  ? 2
                        : (b >> 3) == 0x1E ? 3
                                           : 9;
    if (extra == 0 || extra == 9 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = b & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed here, so the byte that broke the sequence is decoded
        // afresh on the next call.
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    i += extra + 1;
    return cp;
}

// The White_Space code points of Unicode.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    // Leading: decode forward.
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!is_white_space(next_code_point(s, next))) break;
        start = next;
    }
    s.remove_prefix(start);
    // Trailing: find the last code point that is not white space.
    std::size_t end = 0;
    // A forward scan, since next_code_point reads only from a sequence's first byte. end moves
    // past each code point that is not white space, so a text of white space alone leaves it at 0.
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = next_code_point(s, i);
        if (!is_white_space(cp)) end = i;
    }
    return s.substr(0, end);
}

// Loaded once, at the first call; without the C.UTF-8 locale the result stays null, and lower_case
// then changes ASCII letters only.
const std::ctype<wchar_t>* unicode_ctype() {
    static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale loc("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(loc);
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return facet;
}

std::string strip_prefix_once(std::string_view subject, std::string_view prefix) {
    if (subject.starts_with(prefix)) subject.remove_prefix(prefix.size());
    return std::string(subject);
}

}  // namespace

std::string lower_case(std::string_view text) {
    const auto* facet = unicode_ctype();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = next_code_point(text, i);
        if (cp < 0x80) {
            if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
        } else if (facet != nullptr) {
            cp = static_cast<char32_t>(facet->tolower(static_cast<wchar_t>(cp)));
        }
        text::append_utf8(out, cp);
    }
    return out;
}

std::vector<std::string> split_recipients(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With no comma left, comma becomes text.size() and start ends one past it, which stops the
    // loop; "a,,b" gives a and b.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trim(text.substr(start, comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::string reply_subject(std::string_view subject) {
    return "Re: " + strip_prefix_once(subject, "Re: ");
}

std::string forward_subject(std::string_view subject) {
    return "Fwd: " + strip_prefix_once(subject, "Fwd: ");
}

std::string quote_lines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        // A CR at the very end of a text without a final line feed belongs to the line and stays.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!first) out += '\n';
        first = false;
        out += "> ";
        out += line;
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

std::string reply_body(const models::Email& source) {
    return fmt::format("\n\nOn {}, {} wrote:\n{}", source.date, models::to_text(source.from),
                       quote_lines(source.body_text.value_or("")));
}

std::string forward_body(const models::Email& source) {
    std::string to;
    for (const auto& a : source.to) {
        if (!to.empty()) to += ", ";
        to += models::to_text(a);
    }
    return fmt::format(
        "\n\n---------- Forwarded message ----------\nFrom: {}\nDate: {}\nSubject: {}\nTo: "
        "{}\n\n{}",
        models::to_text(source.from), source.date, source.subject, to,
        source.body_text.value_or(""));
}

ReplyRecipients reply_recipients(const models::Email& source, bool reply_all,
                                 const std::vector<models::Account>& accounts,
                                 std::string_view account_id) {
    if (!reply_all) return {.to = source.from.address, .cc = std::nullopt};
    // Stays empty when no account has account_id, and then no recipient with a non-empty address
    // is left out.
    std::string own;
    for (const auto& a : accounts) {
        if (a.id == account_id) {
            own = lower_case(a.email);
            break;
        }
    }
    std::vector<std::string> to{source.from.address};
    for (const auto& a : source.to) {
        if (lower_case(a.address) != own) to.push_back(a.address);
    }
    std::vector<std::string> kept;
    // Compares with the neighbour only, letter case included: a, a, b, a becomes a, b, a.
    for (std::size_t k = 0; k < to.size(); ++k) {
        if (k == 0 || to[k] != to[k - 1]) kept.push_back(to[k]);
    }
    std::vector<std::string> cc;
    for (const auto& a : source.cc) {
        if (lower_case(a.address) != own) cc.push_back(a.address);
    }
    ReplyRecipients out{.to = fmt::format("{}", fmt::join(kept, ", ")), .cc = std::nullopt};
    if (!cc.empty()) out.cc = fmt::format("{}", fmt::join(cc, ", "));
    return out;
}

}  // namespace tessarin::components
