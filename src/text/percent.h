#pragma once

#include <string>
#include <string_view>

namespace tessarin::text {

// The value of a hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// Replaces every "%" followed by two hexadecimal digits with that byte; a
// "%" without them stays as it is. With `plus_as_space` (form encoding) a
// "+" becomes a blank. The result may be any bytes.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace tessarin::text
