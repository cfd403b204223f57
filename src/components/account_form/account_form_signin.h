#pragma once

// The pieces of a sign-in started from the account form that work on the
// authorization address the back end hands out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/engine/node.h"

namespace tessarin::components {

// The decoded value of the first "state" query parameter, looked for only
// between the first "?" and the next one. "+" is a space and each "%XX" one
// character of that code point; an unreadable escape is dropped.
std::optional<std::string> extract_state_from_url(std::string_view url);

// Only these are handed to the browser; anything else could run a local
// program or script through the shell's URL handlers.
bool is_web_address(std::string_view url);

// "window.open('<url>', '_blank')" with the address as a script string that
// nothing in it can end.
std::string window_open_script(std::string_view url);

// The window could not hand `uri` to the browser. Interface thread only.
void report_browser_failure(const std::string& uri, const std::string& error);

// Hears every report_browser_failure() of its own thread while it lives.
class BrowserFailureWatch {
public:
    explicit BrowserFailureWatch(std::function<void(const std::string& error)> on_failure);
    ~BrowserFailureWatch();
    BrowserFailureWatch(const BrowserFailureWatch&) = delete;
    BrowserFailureWatch& operator=(const BrowserFailureWatch&) = delete;

private:
    std::uint64_t id_;
};

// Shown beside the waiting text when the browser did not open: why, and
// the authorization address as text to open by hand.
ui::Node browser_failure_notice(const std::string& error, const std::string& address);

}  // namespace tessarin::components
