#include "server_fns/server_url.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "models/json_reader.h"
#include "text/utf8.h"

namespace tessarin::server_fns {

namespace {

// Port 0 is never a listening port, so a call made too early fails at once
// like a call to an unreachable back end.
constexpr const char* kUnfixedUrl = "http://127.0.0.1:0";

std::mutex g_mutex;
std::string g_url;

std::string variable_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return fallback;
    return value;
}

}  // namespace

bool set_server_url(std::string url) {
    std::lock_guard lock(g_mutex);
    if (!g_url.empty() || url.empty()) return false;
    g_url = std::move(url);
    return true;
}

std::string server_url() {
    std::lock_guard lock(g_mutex);
    return g_url.empty() ? std::string(kUnfixedUrl) : g_url;
}

std::string server_url_from_environment() {
    return fmt::format("http://{}:{}", variable_or("TESSARIN_SERVER_HOST", "127.0.0.1"),
                       variable_or("TESSARIN_SERVER_PORT", "8080"));
}

}  // namespace tessarin::server_fns
