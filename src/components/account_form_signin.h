#pragma once

// The pieces of a sign-in started from the account form that work on the
// authorization address the back end hands out.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tessarin::components
