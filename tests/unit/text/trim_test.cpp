#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::text {
namespace {

TEST(TrimSpace, UnicodeWhiteSpaceOnBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\v\f\rName\r\n", "Name"},
        {"\u00A0\u2003Name\u3000\u2029", "Name"},      // no-break, em, ideographic, paragraph
        {"\u0085a b\u202F", "a b"},                    // inner spaces stay
        {"\u200BName\u200B", "\u200BName\u200B"},      // zero width space is no white space
        {"\xC2 Name \xE2\x80", "\xC2 Name \xE2\x80"},  // broken sequences are kept
        {"caf\u00E9 ", "caf\u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tessarin::text
