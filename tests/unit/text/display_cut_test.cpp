/*
 * Checks how text is shortened for display: it is cut to a byte limit, an ellipsis is added if
 * anything was dropped, and the result stays valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace tessarin::text {
namespace {

TEST(CutForDisplay, LongTextIsCutAtACharacterBoundaryAndMarked) {
    // The limit counts bytes without the mark: "Works" at 4 keeps four of them.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"Work", 4, "Work"},
        {"Works", 4, "Work\u2026"},
        {"", 0, ""},
        {"ab\u00e9cd", 3, "ab\u2026"},  // é is two bytes: never half of it
        {"\u20ac\u20ac", 4, "\u20ac\u2026"},
        {std::string(10 * 1024 * 1024, 'n'), 200, std::string(200, 'n') + "\u2026"},
    };
    for (const auto& [text, max, shown] : cases) {
        EXPECT_EQ(cut_for_display(text, max), shown) << text.substr(0, 20);
        EXPECT_TRUE(is_valid_utf8(cut_for_display(text, max)));
    }
}

}  // namespace
}  // namespace tessarin::text
