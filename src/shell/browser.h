#pragma once

#include <string>

namespace tessarin::shell {

// Hands `uri` to the user's default browser (or mail program for mailto:)
// without waiting for it. When TESSARIN_BROWSER_LOG names a file, the address
// is appended to that file as one line instead, so tests can see what would
// have been opened without starting a browser.
void open_in_browser(const std::string& uri);

}  // namespace tessarin::shell
