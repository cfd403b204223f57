#include "text/file_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tessarin::text {

namespace {

constexpr std::string_view kFallbackName = "download";

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `s` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && continuation_byte(s[end])) --end;
    return s.substr(0, end);
}

// Code points that a file manager draws as nothing: "report\u202Efdp.exe"
// lists as "reportexe.pdf", and a zero-width space or a filler hides where
// the name ends.
bool unseen(UChar32 cp) {
    switch (u_charType(cp)) {
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            break;
    }
    return cp == 0x0085 || cp == 0x115F || cp == 0x1160 || cp == 0x3164 || cp == 0xFFA0 ||
           (cp >= 0xE0000 && cp <= 0xE007F);
}

// `name` without unseen code points and with each run of spaces as one
// ASCII space: the unseen ones go first, so that none splits a run. Bytes
// that are not UTF-8 stay as they are.
std::string without_unseen(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 cp = 0;
        U8_NEXT(bytes, i, length, cp);
        if (cp >= 0 && unseen(cp)) continue;
        if (cp >= 0 && u_charType(cp) == U_SPACE_SEPARATOR) {
            if (out.empty() || out.back() != ' ') out += ' ';
            continue;
        }
        out.append(
            name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

bool ascii_alnum(std::string_view part, std::size_t max) {
    return !part.empty() && part.size() <= max && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool ascii_letters(std::string_view part, std::size_t max) {
    return !part.empty() && part.size() <= max && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::string_view last_path_part(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::size_t extension_start(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return name.size();
    // A short suffix before a short last one belongs to it: ".tar.gz".
    if (dot > 1 && ascii_alnum(name.substr(dot + 1), 4)) {
        const auto inner = name.rfind('.', dot - 1);
        if (inner != 0 && inner != std::string_view::npos &&
            ascii_letters(name.substr(inner + 1, dot - inner - 1), 4)) {
            return inner;
        }
    }
    return dot;
}

std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t limit) {
    if (stem.size() + tail.size() <= limit) return std::string(stem) + std::string(tail);
    if (tail.size() < limit) {
        std::string_view kept = utf8_prefix(stem, limit - tail.size());
        if (!kept.empty()) return std::string(kept) + std::string(tail);
    }
    const std::string whole = std::string(stem) + std::string(tail);
    return std::string(utf8_prefix(whole, limit));
}

std::string download_file_name(std::string_view suggested) {
    const std::string name = without_unseen(last_path_part(suggested));
    if (name.empty() || name == "." || name == "..") return std::string(kFallbackName);
    return name;
}

std::string attachment_file_name(std::string_view name) {
    // Before the leading dots go, so that nothing unseen hides one.
    std::string out = without_unseen(last_path_part(name));
    const auto first = out.find_first_not_of('.');
    out.erase(0, first == std::string::npos ? out.size() : first);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '_';
    }
    out = download_file_name(out);
    const auto dot = extension_start(out);
    return fit_file_name(std::string_view(out).substr(0, dot), std::string_view(out).substr(dot));
}

}  // namespace tessarin::text
