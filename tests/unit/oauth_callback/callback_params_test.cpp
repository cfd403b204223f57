/*
 * Checks how parse_callback_query turns the query of a redirect into CallbackParams or an error
 * message. One table covers decoding, ignored keys, missing fields and duplicates, and a separate
 * test covers bytes that are not valid UTF-8.
 */
#include "oauth_callback/callback_params.h"

#include <gtest/gtest.h>

namespace tessarin::oauth_callback {
namespace {

// An empty expected value marks a row that must fail, and only then is the error text compared.
struct QueryCase {
    const char* query;
    std::optional<CallbackParams> expected;
    const char* error;
};

TEST(CallbackQuery, DecodesTheRedirectQuery) {
    // Percent codes and plus signs are decoded, so c%2F1 gives c/1, but a malformed code such as
    // %zz stays as written. Unknown keys are ignored even when repeated, while a second state or
    // code is an error. State must be present but may be empty.
    const QueryCase cases[] = {
        {"state=s1&code=c%2F1", CallbackParams{"s1", "c/1", std::nullopt, std::nullopt}, ""},
        {"code=abc&state=xyz&scope=email+profile&extra",
         CallbackParams{"xyz", "abc", std::nullopt, std::nullopt}, ""},
        {"state=s&error=access_denied&error_description=The+user+said+no%21",
         CallbackParams{"s", std::nullopt, "access_denied", "The user said no!"}, ""},
        {"state=", CallbackParams{"", std::nullopt, std::nullopt, std::nullopt}, ""},
        {"state=a%zz", CallbackParams{"a%zz", std::nullopt, std::nullopt, std::nullopt}, ""},
        {"scope=x&scope=y&state=s", CallbackParams{"s", std::nullopt, std::nullopt, std::nullopt},
         ""},
        {"", std::nullopt, "missing field `state`"},
        {"code=abc", std::nullopt, "missing field `state`"},
        {"state=a&state=b", std::nullopt, "duplicate field `state`"},
        {"state=a&code=1&code=2", std::nullopt, "duplicate field `code`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto got = parse_callback_query(c.query);
        if (c.expected) {
            // ASSERT stops the test here, since the next line reads the value.
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

TEST(CallbackQuery, InvalidUtf8BecomesReplacementCharacters) {
    auto got = parse_callback_query("state=%FF%C3%A9");
    ASSERT_TRUE(got.has_value());
    // %FF cannot start a UTF-8 sequence and becomes U+FFFD, three bytes long, while the valid pair
    // C3 A9 after it is kept.
    EXPECT_EQ(got->state, "\xEF\xBF\xBD\xC3\xA9");
}

}  // namespace
}  // namespace tessarin::oauth_callback
