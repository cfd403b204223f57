#include "db/data_dir.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "log/panic.h"

namespace tessarin::db {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_data_dir;

// The rejected text is shown quoted and escaped so that the panic line
// stays one line whatever the text holds.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

void set_data_dir(std::string dir) {
    std::lock_guard lock(g_mutex);
    if (g_data_dir) throw Panic("data dir already set: " + quoted(dir));
    g_data_dir = std::move(dir);
}

std::string data_dir() {
    std::lock_guard lock(g_mutex);
    return g_data_dir.value_or("data");
}

}  // namespace tessarin::db
