#include "log/format.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>

namespace tessarin::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

std::string_view level_color(Level level) {
    switch (level) {
        case Level::Trace:
            return "\x1b[35m";
        case Level::Debug:
            return "\x1b[34m";
        case Level::Info:
            return "\x1b[32m";
        case Level::Warn:
            return "\x1b[33m";
        case Level::Error:
            return "\x1b[31m";
    }
    return "";
}

// Messages and values may carry outside text (a server's error, a path from
// a request). Control characters, C1 ones included, and bytes that are no
// UTF-8 are escaped so that an event stays one line and cannot forge another
// line or drive the terminal; a text is cut after kMaxLoggedText bytes so
// that a few requests cannot fill the log.
constexpr std::size_t kMaxLoggedText = 2048;

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < n) return 0;
    std::uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void append_clean(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (pos >= kMaxLoggedText) {
            out += fmt::format("… ({} more bytes)", text.size() - pos);
            return;
        }
        const char ch = text[pos];
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F) {
                out += ch;
            } else if (ch == '\n') {
                out += "\\n";
            } else if (ch == '\r') {
                out += "\\r";
            } else if (ch == '\t') {
                out += "\\t";
            } else {
                out += fmt::format("\\x{:02x}", c);
            }
            ++pos;
            continue;
        }
        const std::size_t n = utf8_sequence(text.substr(pos));
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
        if (n == 0 || c1) {
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t i = 0; i < bytes; ++i) {
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos + i]));
            }
            pos += bytes;
            continue;
        }
        out.append(text.substr(pos, n));
        pos += n;
    }
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = time_point_cast<microseconds>(when);
    const auto secs = floor<seconds>(micros);
    const auto frac = (micros - secs).count();
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, const Fields& fields,
                        bool color) {
    std::string out = format_timestamp(when);
    out += ' ';
    const std::string level_text = fmt::format("{:>5}", level_name(level));
    if (color) {
        out += level_color(level);
        out += level_text;
        out += kReset;
        out += ' ';
        out += kDim;
        append_clean(out, target);
        out += ':';
        out += kReset;
    } else {
        out += level_text;
        out += ' ';
        append_clean(out, target);
        out += ':';
    }
    out += ' ';
    append_clean(out, message);
    // Values are written as they are, without quotes, also when they hold
    // spaces: the line is for people reading the log, and a quoted or
    // escaped directory would no longer be the text the program uses.
    for (const Field& f : fields) {
        out += ' ';
        append_clean(out, f.key);
        out += '=';
        append_clean(out, f.value);
    }
    out += '\n';
    return out;
}

}  // namespace tessarin::log
