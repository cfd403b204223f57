#include "log/format.h"

#include <fmt/format.h>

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
// the command line). Control characters are escaped so that an event stays
// one line and cannot forge another line or drive the terminal.
void append_clean(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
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
