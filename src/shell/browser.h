#pragma once

#include <functional>
#include <string>

namespace tessarin::shell {

// Hands `uri` to the user's default browser (or mail program for mailto:)
// without waiting for it. When TESSARIN_BROWSER_LOG names a file, the address
// is appended to that file as one line instead, so tests can see what would
// have been opened without starting a browser.
void open_in_browser(const std::string& uri);

// Called on the interface thread when open_in_browser() could not hand an
// address on: with the address and why (no browser, or the log file could
// not be written).
using BrowserFailureHandler = std::function<void(const std::string& uri, const std::string& error)>;
void set_browser_failure_handler(BrowserFailureHandler handler);

}  // namespace tessarin::shell
