/*
 * Compares strings of equal length by gathering the differences of all byte pairs before it
 * answers.
 */
#include "text/sign_in.h"

namespace tessarin::text {

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace tessarin::text
