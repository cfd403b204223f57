/*
 * Pins down the text rules behind the account form: how typed fields become an account record, how
 * a failure is worded for the banner, and how a sign-in address is read and opened. The helpers
 * are called directly with plain values, so no component is mounted and the tests share no state.
 * Most checks are tables whose rows are compared one by one with EXPECT_EQ, so one failing row
 * does not hide the others. The record cases all start from typed() and change just the fields
 * they are about.
 */
#include "components/account_form/account_form_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/account_form/account_form_signin.h"
#include "models/account.h"

namespace tessarin::components {
namespace {

// The whole text must be one decimal number with at most one sign, and it must fit 32 bits.
// Leading zeros are fine, spaces are not trimmed, and no port range is applied: "-1" and "0" come
// back as they are.
TEST(AccountFormRecord, PortTextsReadAsDecimalOrFallBack) {
    struct Case {
        std::string text;
        std::int32_t expected;
    };
    // The fallback is 7 because no row spells that number, so a 7 can only mean the text was
    // refused. The limits are tested on both sides: 2147483647 is read, 2147483648 falls back.
    const std::vector<Case> cases = {
        {"143", 143},
        {"+143", 143},
        {"-1", -1},
        {"0", 0},
        {"000993", 993},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {" 143", 7},
        {"143 ", 7},
        {"", 7},
        {"abc", 7},
        {"14a3", 7},
        {"+", 7},
        {"-", 7},
        {"+-5", 7},
        {"--5", 7},
        {"2147483648", 7},
        {"-2147483649", 7},
        {"99999999999999999999999", 7},
        {"1e3", 7},
        {"0x10", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_port(c.text, 7), c.expected) << "text '" << c.text << "'";
    }
}

// A password account as the form would hold it, with ports still as text. The SMTP port is
// deliberately not a number, so the base case also covers its default. manual_over_signin is not
// named and keeps its default.
AccountFormValues typed() {
    return AccountFormValues{
        .name = "",
        .email = "dana@example.org",
        .imap_host = "imap.example.org",
        .imap_port = "143",
        .smtp_host = "smtp.example.org",
        .smtp_port = "x",
        .username = "dana",
        .password = "",
        .auth_method = "password",
        .oauth_provider = std::nullopt,
    };
}

TEST(AccountFormRecord, RecordTakesTheTextsAsTyped) {
    struct Case {
        const char* what;
        AccountFormValues values;
        models::NewAccount expected;
    };
    // What typed() must turn into: "143" is read as 143, while "x" gives way to 587. Both TLS
    // flags are expected to be true although typed() sets neither.
    const models::NewAccount base{.name = "",
                                  .email = "dana@example.org",
                                  .server = {.imap_host = "imap.example.org",
                                             .imap_port = 143,
                                             .imap_tls = true,
                                             .smtp_host = "smtp.example.org",
                                             .smtp_port = 587,
                                             .smtp_tls = true},
                                  .username = "dana",
                                  .password = "",
                                  .auth_method = "password",
                                  .oauth_provider = std::nullopt,
                                  .oauth_refresh_token = std::nullopt};
    std::vector<Case> cases;
    cases.push_back({"password account, empty name and password stay empty", typed(), base});
    {
        auto v = typed();
        // An empty IMAP port takes the default 993, but "-25" is a readable number and is kept
        // rather than replaced by 587.
        v.imap_port = "";
        v.smtp_port = "-25";
        v.password = "secret";
        v.name = "Dana";
        auto e = base;
        e.server.imap_port = 993;
        e.server.smtp_port = -25;
        e.password = "secret";
        e.name = "Dana";
        cases.push_back({"defaults and typed values", v, e});
    }
    {
        auto v = typed();
        v.auth_method = "oauth2";
        v.oauth_provider = "google";
        auto e = base;
        e.auth_method = "oauth2";
        e.oauth_provider = "google";
        cases.push_back({"discovered sign-in is sent as found", v, e});
        // push_back copied v, so changing it here leaves the previous case alone. The same oauth2
        // and google input must now equal the plain base record: the method returns to "password"
        // and the provider is dropped.
        v.manual_over_signin = true;
        cases.push_back({"manual settings over a sign-in make a password account", v, base});
    }
    {
        // The override needs a sign-in to override. Without a provider none is offered, so
        // "oauth2" stays in the record even with the flag set.
        auto v = typed();
        v.auth_method = "oauth2";
        v.manual_over_signin = true;
        auto e = base;
        e.auth_method = "oauth2";
        cases.push_back({"no sign-in offered without a provider: kept as it is", v, e});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(build_account_record(c.values), c.expected) << c.what;
    }
}

// The prefix "error running server function: " is removed, then the first ": " splits a heading
// from the detail. "IMAP error: failed to connect: refused" therefore gives the heading "IMAP
// error" and keeps the second colon in the detail. Other prefixes stay and become the heading
// themselves.
TEST(AccountFormRecord, ConnectionFailureTexts) {
    struct Case {
        std::string error;
        std::string expected;
    };
    // A colon inside a trailing "(details: ...)" does not split, so such texts stay on one line
    // unless an earlier ": " exists. The prefix needs its final space: with "function:x" nothing
    // is removed.
    const std::vector<Case> cases = {
        {"error running server function: IMAP error: failed to connect: refused",
         "Connection failed (IMAP error)\nfailed to connect: refused"},
        {"error running server function: IMAP host is required",
         "Connection failed: IMAP host is required"},
        {"error reaching server to call server function: error sending request: refused",
         "Connection failed (error reaching server to call server function)\n"
         "error sending request: refused"},
        {"error running server function: IMAP error: failed to connect: refused (details: None)",
         "Connection failed (IMAP error)\nfailed to connect: refused (details: None)"},
        {"error running server function: IMAP host is required (details: None)",
         "Connection failed: IMAP host is required (details: None)"},
        {"error running server function: no (details: {\"a\": 1})",
         "Connection failed: no (details: {\"a\": 1})"},
        {"error deserializing server function results: x (details: None)",
         "Connection failed (error deserializing server function results)\nx (details: None)"},
        {"missing argument account", "Connection failed: missing argument account"},
        {"", "Connection failed: "},
        {"error running server function: ", "Connection failed: "},
        {"error running server function:x", "Connection failed: error running server function:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_error(c.error), c.expected) << c.error;
}

// Lines end at "\n", and a "\r" directly before it belongs to the ending; a "\r" elsewhere is
// ordinary text. A final newline adds no empty line, so "\n" is one empty line and "" is none.
TEST(AccountFormRecord, BannerLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string message;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"", {}},
        {"one", {"one"}},         {"a\rb", {"a\rb"}},         {"\n", {""}},
        {"a\r", {"a\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(banner_lines(c.message), c.expected) << c.message;
}

// An offer needs exactly "oauth2" plus a provider, and the provider need not have a label tested
// here. Labels match the lower-case id only; anything else expected here gives an empty text.
TEST(AccountFormRecord, OfferAndLabel) {
    EXPECT_TRUE(signin_offered("oauth2", "google"));
    EXPECT_TRUE(signin_offered("oauth2", "yahoo"));
    EXPECT_FALSE(signin_offered("oauth2", std::nullopt));
    EXPECT_FALSE(signin_offered("OAuth2", "google"));
    EXPECT_FALSE(signin_offered("password", "google"));
    EXPECT_EQ(provider_label("google"), "Google");
    EXPECT_EQ(provider_label("microsoft"), "Microsoft");
    EXPECT_EQ(provider_label("Google"), "");
    EXPECT_EQ(provider_label(std::nullopt), "");
}

// Parameters are split at "&" after the first "?", and the first one named exactly "state" wins. A
// missing parameter, or one without "=", gives nullopt, whereas "state=" gives an empty string.
TEST(AccountFormSignin, StateFromAuthorizationAddress) {
    struct Case {
        std::string url;
        std::optional<std::string> expected;
    };
    // "+" turns into a space before escapes are decoded, so "ab%2Bc+d" yields "ab+c d" and "%+4x"
    // is read as "% 4x", giving byte 4 and then "x". An escape takes up to two characters and
    // vanishes if they are not hex: "%zz1" leaves "1". Each decoded value becomes one code point
    // in UTF-8, so "%FF" is C3 BF. A fragment is not cut off.
    const std::vector<Case> cases = {
        {"https://p.example/auth?client_id=x&state=ab%2Bc+d&x=1", "ab+c d"},
        {"https://p.example/auth?State=x", std::nullopt},
        {"https://p.example/auth?a&state=1&state=2", "1"},
        {"https://p.example/auth?state=", ""},
        {"https://p.example/auth?state=%4", std::string("\x04")},
        {"https://p.example/auth?state=%zz1", "1"},
        {"https://p.example/auth?state=%", ""},
        {"https://p.example/auth?state=%+4x", std::string("\x04") + "x"},
        {"https://p.example/auth?state=%+", ""},
        {"https://p.example/auth?state=%41%c3%A9", "A\xC3\x83\xC2\xA9"},
        {"https://p.example/auth?state=%FF", "\xC3\xBF"},
        {"https://p.example/auth?a=1?state=x", std::nullopt},
        {"https://p.example/auth?state=abc#frag", "abc#frag"},
        {"https://p.example/auth?state=a=b", "a=b"},
        {"https://p.example/auth?x=state&state", std::nullopt},
        {"https://p.example/auth", std::nullopt},
        {"?state=s", "s"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_state_from_url(c.url), c.expected) << c.url;
}

// The scheme must be http or https in any letter case, followed by "://" at the very start; a
// leading space or a single slash is enough to refuse.
TEST(AccountFormSignin, OnlyWebAddressesGoToTheBrowser) {
    EXPECT_TRUE(is_web_address("https://accounts.example/auth?state=1"));
    EXPECT_TRUE(is_web_address("HTTP://accounts.example/"));
    EXPECT_FALSE(is_web_address("file:///etc/passwd"));
    EXPECT_FALSE(is_web_address("javascript:alert(1)"));
    EXPECT_FALSE(is_web_address("tessarin://app/"));
    EXPECT_FALSE(is_web_address(" https://x/"));
    EXPECT_FALSE(is_web_address("https:/x"));
}

// The address sits in a single-quoted script string, so quotes and backslashes gain a backslash.
// Without that, the final backslash here would escape the closing quote.
TEST(AccountFormSignin, WindowScriptKeepsTheAddressInsideItsString) {
    EXPECT_EQ(window_open_script("https://p.example/a?state=1&x=it's\\"),
              "window.open('https://p.example/a?state=1&x=it\\'s\\\\', '_blank')");
    // Raw line breaks would end the string literal, so they are written as escapes, as are U+2028
    // and U+2029. The input is split into pieces because "d" and "e" are hex digits and would
    // otherwise be read as part of the preceding \x escape.
    EXPECT_EQ(window_open_script("a\nb\rc\xE2\x80\xA8"
                                 "d\xE2\x80\xA9"
                                 "e"),
              "window.open('a\\nb\\rc\\u2028d\\u2029e', '_blank')");
    // Other characters of that lead byte are copied.
    EXPECT_EQ(window_open_script("\xE2\x80\x94"), "window.open('\xE2\x80\x94', '_blank')");
}

}  // namespace
}  // namespace tessarin::components
