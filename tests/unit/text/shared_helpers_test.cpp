// The text helpers that every layer shares: each exists once, so its cases
// are here once.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "text/html_escape.h"
#include "text/percent.h"
#include "text/sign_in.h"
#include "text/utf8.h"

namespace tessarin::text {
namespace {

// Between tags neither quote can end the text, so content leaves both alone; attribute also
// escapes the double quote that closes a value, and anywhere adds the single one.
TEST(EscapeHtml, EachContextEscapesWhatCanEndIt) {
    const std::string all = R"(<a href="x">Tom & 'Jerry'</a>)";
    const struct {
        HtmlContext where;
        const char* escaped;
    } cases[] = {
        {HtmlContext::content, R"(&lt;a href="x"&gt;Tom &amp; 'Jerry'&lt;/a&gt;)"},
        {HtmlContext::attribute, "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;"},
        {HtmlContext::anywhere, "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_html(all, c.where), c.escaped);
        // Everything else stays byte for byte, already escaped text included.
        EXPECT_EQ(escape_html("\xc3\xa9\t&amp;", c.where), "\xc3\xa9\t&amp;amp;");
        // The length 3 is given because a string built from the bare literal would stop at the
        // NUL.
        EXPECT_EQ(escape_html(std::string("a\0b", 3), c.where), std::string("a\0b", 3));
    }
}

// The values sit on both sides of each change of length: 0x7F takes one byte and 0x80 two, 0x7FF
// two and 0x800 three, 0xFFFF three and 0x10000 four.
TEST(AppendUtf8, EncodesEachLengthAtItsBounds) {
    const struct {
        char32_t cp;
        const char* bytes;
    } cases[] = {
        {0x24, "\x24"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        append_utf8(out, c.cp);
        EXPECT_EQ(out, std::string("<") + c.bytes) << std::hex << static_cast<unsigned>(c.cp);
        EXPECT_TRUE(is_valid_utf8(out));
    }
    // NUL has its own check: the table's C strings end at it, so they cannot hold the expected
    // byte.
    std::string nul;
    append_utf8(nul, 0);
    EXPECT_EQ(nul, std::string(1, '\0'));
}

TEST(HexDigitValue, ReadsBothCasesAndNothingElse) {
    const std::string digits = "0123456789abcdef";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(hex_digit_value(digits[v]), v);
        EXPECT_EQ(hex_digit_value(static_cast<char>(std::toupper(digits[v]))), v);
    }
    // These include the characters just outside the digit ranges, such as '/' and ':' around 0 to
    // 9; '\xff' is negative where char is signed.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff'}) {
        EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
    }
}

// The candidates that must fail are empty, one character longer, without the first character, with
// another last one, or with the first in lower case.
TEST(SameSecret, OnlyTheWholeSecretMatches) {
    const std::string secret = "Zm6qUgOvOgD1aKD9qIG9xW";
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {secret, true},
        {"", false},
        {secret + "A", false},
        {secret.substr(1), false},
        {secret.substr(0, secret.size() - 1) + "B", false},
        {"zm9vYmFyYmF6cXV4cXV1eA", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_secret(c.other, secret), c.same) << c.other;
    EXPECT_TRUE(same_secret("", ""));
}

}  // namespace
}  // namespace tessarin::text
