/*
 * The tests pin how a path becomes a Route, how a Route is written back as a path, and the full
 * text reported when nothing matches. Parsing and formatting are checked against each other: a
 * route written with to_string must come back equal from from_str, apart from a few parameters
 * that cannot. Route parameters stay strings throughout, and parse_id turns one into a number as a
 * separate step. The error texts are put together from the heads and small helpers below, in the
 * order in which the routes are tried.
 */
#include "routes/route.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <variant>

namespace tessarin::routes {
namespace {

using R = Route;

// Heads of the per-attempt texts, as the interface reports them.
const std::string kInbox = "Route 'Inbox' ('/') did not match:\n";
// Each head ends with a line break, so appending the result of extra, word or missing gives one
// complete two-line entry.
const std::string kFolderView =
    "Route 'FolderView' ('/account/:account_id/folder/:folder_id') did not match:\n";
const std::string kEmailView =
    "Route 'EmailView' ('/account/:account_id/email/:email_id') did not match:\n";
const std::string kCompose = "Route 'Compose' ('/compose') did not match:\n";
// The two reply heads appear only once the word "compose" has matched. For any other first word
// the group is reported once, under the plain Compose head.
const std::string kComposeReply =
    "Route 'ComposeReply' ('/compose/:account_id/:reply_to') did not match:\n";
const std::string kComposeReplyAll =
    "Route 'ComposeReplyAll' ('/compose/:account_id/:reply_to/all') did not match:\n";
const std::string kComposeForward =
    "Route 'ComposeForward' ('/forward/:account_id/:forward_from') did not match:\n";
const std::string kSettings = "Route 'Settings' ('/settings') did not match:\n";
const std::string kNewAccount = "Route 'NewAccount' ('/accounts/new') did not match:\n";
const std::string kEditAccount =
    "Route 'EditAccount' ('/accounts/:account_id/edit') did not match:\n";
// The filter and rule heads follow the same rule as the reply heads: they are listed only after
// "account" and an id have matched. Otherwise the FolderView head alone stands for all routes
// below "account".
const std::string kFilterView =
    "Route 'FilterView' ('/account/:account_id/filter/:filter_id') did not match:\n";
const std::string kFilterNew =
    "Route 'FilterNew' ('/account/:account_id/filters/new') did not match:\n";
const std::string kFilterEdit =
    "Route 'FilterEdit' ('/account/:account_id/filters/:filter_id/edit') did not match:\n";
const std::string kRuleList = "Route 'RuleList' ('/account/:account_id/rules') did not match:\n";
const std::string kRuleNew = "Route 'RuleNew' ('/account/:account_id/rules/new') did not match:\n";
const std::string kRuleEdit =
    "Route 'RuleEdit' ('/account/:account_id/rules/:rule_id/edit') did not match:\n";

// The rest is what remains after the route's own segments, decoded and joined with slashes. For
// "/settings//" the root route has used nothing and reports "settings/", while Settings has used
// its word and reports an empty rest.
std::string extra(const std::string& rest) { return "Found additional trailing segments: " + rest; }
// An empty second argument stands for a path that ended where the word was expected, which prints
// as found ''.
std::string word(const std::string& expected, const std::string& found) {
    return "Static segment '" + expected + "' did not match instead found '" + found + "'";
}
std::string missing(const std::string& param) {
    return "Dynamic segment '(" + param + ":String)' was missing";
}
// Builds the whole error text from entries given in order. The position in the list becomes the
// number, so an entry that is missing, extra or out of place changes the text and fails the
// comparison.
std::string attempts(std::initializer_list<std::string> lines) {
    std::string out = "Route did not match:\nAttempted Matches:\n";
    int n = 0;
    // The counter is raised before it is used, so numbering starts at 1, and every entry ends with
    // a line break, including the last.
    for (const auto& line : lines) out += std::to_string(++n) + ") " + line + "\n";
    return out;
}

// Expected for texts that do not begin with a slash. They are turned away before a route is tried,
// so the list of attempts stays empty.
const std::string kNoAttempts = "Route did not match:\nAttempted Matches:\n";

// Spelled out in full once, so the layout of the whole text is pinned.
const std::string kAccountAFolder =
    "Route did not match:\n"
    "Attempted Matches:\n"
    "1) Route 'Inbox' ('/') did not match:\n"
    "Found additional trailing segments: account/a/folder\n"
    "2) Route 'FolderView' ('/account/:account_id/folder/:folder_id') did not match:\n"
    "Dynamic segment '(folder_id:String)' was missing\n"
    "3) Route 'EmailView' ('/account/:account_id/email/:email_id') did not match:\n"
    "Static segment 'email' did not match instead found 'folder'\n"
    "4) Route 'FilterView' ('/account/:account_id/filter/:filter_id') did not match:\n"
    "Static segment 'filter' did not match instead found 'folder'\n"
    "5) Route 'FilterNew' ('/account/:account_id/filters/new') did not match:\n"
    "Static segment 'filters' did not match instead found 'folder'\n"
    "6) Route 'FilterEdit' ('/account/:account_id/filters/:filter_id/edit') did not match:\n"
    "Static segment 'filters' did not match instead found 'folder'\n"
    "7) Route 'RuleList' ('/account/:account_id/rules') did not match:\n"
    "Static segment 'rules' did not match instead found 'folder'\n"
    "8) Route 'RuleNew' ('/account/:account_id/rules/new') did not match:\n"
    "Static segment 'rules' did not match instead found 'folder'\n"
    "9) Route 'RuleEdit' ('/account/:account_id/rules/:rule_id/edit') did not match:\n"
    "Static segment 'rules' did not match instead found 'folder'\n"
    "10) Route 'Compose' ('/compose') did not match:\n"
    "Static segment 'compose' did not match instead found 'account'\n"
    "11) Route 'ComposeForward' ('/forward/:account_id/:forward_from') did not match:\n"
    "Static segment 'forward' did not match instead found 'account'\n"
    "12) Route 'Settings' ('/settings') did not match:\n"
    "Static segment 'settings' did not match instead found 'account'\n"
    "13) Route 'NewAccount' ('/accounts/new') did not match:\n"
    "Static segment 'accounts' did not match instead found 'account'\n";

// The type held in expected decides what is checked: a Route means that parsing must succeed, a
// string means that it must fail with exactly this text.
struct ParseCase {
    std::string input;
    std::variant<Route, std::string> expected;  // the route, or the parse error's text
};

// The rows show an order of steps that must be kept. A path is split at its slashes before the
// segments are decoded, so "a%2Fb" stays one segment and becomes "a/b". Decoding comes before the
// words are compared, so "%61ccount" matches "account".
TEST(RouteParse, TableOfPaths) {
    // Parameters accept any text, so a literal word can also be read as an id. "/accounts/new" is
    // NewAccount, but in "/accounts/new/edit" that route has a segment left over and EditAccount
    // takes "new" as its id. For "/accounts" alone the word "new" finds no segment and adds no
    // entry, so the list ends with the missing account_id of EditAccount.
    const ParseCase cases[] = {
        // Query and fragment are ignored; the check for "/" looks at the whole text.
        {"/", R::Inbox{}},
        {"/?x=1", R::Inbox{}},
        {"/#top", R::Inbox{}},
        {"/?x=1#top", R::Inbox{}},
        {"/compose?to=a#b", R::Compose{}},
        {"/account/a/folder/7#x?y", R::FolderView{"a", "7"}},
        {"", kNoAttempts},
        {"settings", kNoAttempts},
        {"?x=1", kNoAttempts},
        {"#/settings", kNoAttempts},
        // One trailing slash goes; a second leaves an empty extra segment.
        {"/settings/", R::Settings{}},
        {"/settings//",
         attempts({kInbox + extra("settings/"), kFolderView + word("account", "settings"),
                   kCompose + word("compose", "settings"),
                   kComposeForward + word("forward", "settings"), kSettings + extra(""),
                   kNewAccount + word("accounts", "settings")})},
        // Words compare with case, after decoding.
        {"/Settings",
         attempts({kInbox + extra("Settings"), kFolderView + word("account", "Settings"),
                   kCompose + word("compose", "Settings"),
                   kComposeForward + word("forward", "Settings"),
                   kSettings + word("settings", "Settings"),
                   kNewAccount + word("accounts", "Settings")})},
        {"/%61ccount/x/folder/7", R::FolderView{"x", "7"}},
        // Decoding: escapes in either case, undecodable or non-UTF-8 segments kept raw.
        {"/account/a%20b/folder/7", R::FolderView{"a b", "7"}},
        {"/account/%c3%a9/folder/7", R::FolderView{"\xc3\xa9", "7"}},
        {"/account/%FF/folder/7", R::FolderView{"%FF", "7"}},
        {"/account/%zz/folder/7", R::FolderView{"%zz", "7"}},
        {"/account/a%4/folder/a%", R::FolderView{"a%4", "a%"}},
        {"/account/a+b/folder/7", R::FolderView{"a+b", "7"}},
        {"/account/a%2Fb/folder/7", R::FolderView{"a/b", "7"}},
        {"/account//folder/7", R::FolderView{"", "7"}},
        {"/x%20y",
         attempts({kInbox + extra("x y"), kFolderView + word("account", "x y"),
                   kCompose + word("compose", "x y"), kComposeForward + word("forward", "x y"),
                   kSettings + word("settings", "x y"), kNewAccount + word("accounts", "x y")})},
        // Literal words win over parameters only where the pattern says so.
        {"/accounts/new", R::NewAccount{}},
        {"/accounts/new/edit", R::EditAccount{"new"}},
        {"/account/x/filters/new", R::FilterNew{"x"}},
        {"/account/x/filters/new/edit", R::FilterEdit{"x", "new"}},
        {"/account/x/rules/new", R::RuleNew{"x"}},
        {"/account/x/rules/9/edit", R::RuleEdit{"x", "9"}},
        {"/compose/a/b", R::ComposeReply{"a", "b"}},
        {"/compose/a/b/all", R::ComposeReplyAll{"a", "b"}},
        {"/compose/a/b/ALL",
         attempts(
             {kInbox + extra("compose/a/b/ALL"), kFolderView + word("account", "compose"),
              kCompose + extra("a/b/ALL"), kComposeReply + extra("ALL"),
              kComposeReplyAll + word("all", "ALL"), kComposeForward + word("forward", "compose"),
              kSettings + word("settings", "compose"), kNewAccount + word("accounts", "compose")})},
        {"/compose/a",
         attempts(
             {kInbox + extra("compose/a"), kFolderView + word("account", "compose"),
              kCompose + extra("a"), kComposeReply + missing("reply_to"),
              kComposeReplyAll + missing("reply_to"), kComposeForward + word("forward", "compose"),
              kSettings + word("settings", "compose"), kNewAccount + word("accounts", "compose")})},
        {"/forward",
         attempts({kInbox + extra("forward"), kFolderView + word("account", "forward"),
                   kCompose + word("compose", "forward"), kComposeForward + missing("account_id"),
                   kSettings + word("settings", "forward"),
                   kNewAccount + word("accounts", "forward")})},
        {"/account/a/folder", kAccountAFolder},
        // A route's own word that finds nothing adds an error; a group's word does not.
        {"/account/a",
         attempts({kInbox + extra("account/a"), kFolderView + word("folder", ""),
                   kEmailView + word("email", ""), kFilterView + word("filter", ""),
                   kFilterNew + word("filters", ""), kFilterEdit + word("filters", ""),
                   kRuleList + word("rules", ""), kRuleNew + word("rules", ""),
                   kRuleEdit + word("rules", ""), kCompose + word("compose", "account"),
                   kComposeForward + word("forward", "account"),
                   kSettings + word("settings", "account"),
                   kNewAccount + word("accounts", "account")})},
        {"/accounts",
         attempts(
             {kInbox + extra("accounts"), kFolderView + word("account", "accounts"),
              kCompose + word("compose", "accounts"), kComposeForward + word("forward", "accounts"),
              kSettings + word("settings", "accounts"), kEditAccount + missing("account_id")})},
        {"/accounts/x",
         attempts({kInbox + extra("accounts/x"), kFolderView + word("account", "accounts"),
                   kCompose + word("compose", "accounts"),
                   kComposeForward + word("forward", "accounts"),
                   kSettings + word("settings", "accounts"), kNewAccount + word("new", "x"),
                   kEditAccount + word("edit", "")})},
    };

    for (const auto& c : cases) {
        // Names the path in every failure message, since all rows share the same assertions.
        SCOPED_TRACE("path: " + c.input);
        const auto got = Route::from_str(c.input);
        if (const auto* want = std::get_if<Route>(&c.expected)) {
            // The error is read only if the assertion fails, that is, when there is one. The check
            // must stay in front of the next line, which takes the value out of the result.
            ASSERT_TRUE(got.has_value()) << got.error().to_string();
            EXPECT_EQ(*got, *want);
        } else {
            // The mirror image of the branch above: the route that was found by mistake is
            // printed, and the test stops before error() is called on a success.
            ASSERT_FALSE(got.has_value()) << got->to_string();
            // Comparing the complete text also covers the order of the attempts and which routes
            // were left out.
            EXPECT_EQ(got.error().to_string(), std::get<std::string>(c.expected));
        }
    }
}

// Covers each kind of route in both directions, with parameters that need no escaping.
TEST(RouteFormat, EveryVariantWritesItsPathAndReadsBack) {
    // The rows must stand in the order of the variant's alternatives, because a row's position is
    // compared with index(). A new route therefore needs a row at its own place, not at the end.
    // The "-3" shows that ids are passed through as text.
    const std::pair<Route, std::string> cases[] = {
        {R::Inbox{}, "/"},
        {R::FolderView{"a1", "7"}, "/account/a1/folder/7"},
        {R::EmailView{"a1", "-3"}, "/account/a1/email/-3"},
        {R::Compose{}, "/compose"},
        {R::ComposeReply{"a1", "42"}, "/compose/a1/42"},
        {R::ComposeReplyAll{"a1", "42"}, "/compose/a1/42/all"},
        {R::ComposeForward{"a1", "42"}, "/forward/a1/42"},
        {R::Settings{}, "/settings"},
        {R::NewAccount{}, "/accounts/new"},
        {R::EditAccount{"a1"}, "/accounts/a1/edit"},
        {R::FilterView{"a1", "5"}, "/account/a1/filter/5"},
        {R::FilterNew{"a1"}, "/account/a1/filters/new"},
        {R::FilterEdit{"a1", "5"}, "/account/a1/filters/5/edit"},
        {R::RuleList{"a1"}, "/account/a1/rules"},
        {R::RuleNew{"a1"}, "/account/a1/rules/new"},
        {R::RuleEdit{"a1", "9"}, "/account/a1/rules/9/edit"},
    };
    // A route added without a row here stops the test at once, so no kind can go unchecked.
    ASSERT_EQ(std::size(cases), Route::kCount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [route, text] = cases[i];
        SCOPED_TRACE(text);
        // Pins the number of each alternative, so reordering them shows up here.
        EXPECT_EQ(route.index(), i);
        EXPECT_EQ(route.to_string(), text);
        // Formatting through fmt has to give the same text as to_string.
        EXPECT_EQ(fmt::format("{}", route), text);
        // The comparison with a Route fails both when parsing fails and when it yields another
        // route.
        EXPECT_EQ(Route::from_str(text), route);
    }
}

// Escaping and unescaping are checked one value at a time, first alone and then as part of a path.
TEST(RouteFormat, ParametersAreEscapedAndReadBack) {
    // Control characters, the space, some punctuation and non-ASCII bytes are escaped, with
    // upper-case digits. A "%" is not: "100%" reads back because no two hex digits follow it. The
    // string with the zero byte is given its length of 3, as it would otherwise end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"\xc3\xa9", "%C3%A9"},
        {"why?", "why%3F"},
        {"100%", "100%"},
        {"\"#<>^`{}", "%22%23%3C%3E%5E%60%7B%7D"},
        {std::string("\x00\x1f\x7f", 3), "%00%1F%7F"},
        {"user@example.com", "user@example.com"},
        {"!$&'()*+,;=:[]|~\\", "!$&'()*+,;=:[]|~\\"},
        {"", ""},
    };
    for (const auto& [param, escaped] : cases) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(percent_encode(param), escaped);
        // The value goes into the first parameter, with "/folder/1" after it. An empty one thus
        // gives "/account//folder/1", where the empty segment lies in the middle and survives the
        // removal of a trailing slash.
        const Route route = R::FolderView{param, "1"};
        EXPECT_EQ(route.to_string(), "/account/" + escaped + "/folder/1");
        // The route is compared rather than the text, which shows that the original parameter was
        // restored byte for byte.
        EXPECT_EQ(Route::from_str(route.to_string()), route);
    }
}

// Three kinds of parameter are lost in writing. "a/b" becomes two segments, "%41" comes back as
// "A", and an empty last parameter gives "/account/a/folder/", which is read as
// "/account/a/folder" with its folder_id missing.
TEST(RouteFormat, ParametersThatCannotReadBack) {
    // A slash is written bare and splits the segment.
    EXPECT_EQ(R(R::FolderView{"a/b", "7"}).to_string(), "/account/a/b/folder/7");
    // After "account" and "a" the next segment is "b", where FolderView expects the word "folder",
    // and no other route fits either.
    EXPECT_FALSE(Route::from_str("/account/a/b/folder/7").has_value());
    // "%" is written bare, so an escape-like parameter is decoded on the way back.
    EXPECT_EQ(Route::from_str(R(R::FolderView{"%41", "7"}).to_string()),
              R(R::FolderView{"A", "7"}));
    // The trailing slash of an empty last parameter is removed before matching.
    EXPECT_FALSE(Route::from_str(R(R::FolderView{"a", ""}).to_string()).has_value());
}

// An id is one optional sign followed by decimal digits and nothing else, so spaces, a second
// sign, letters or a decimal point give no value.
TEST(RouteId, ReadsSignedDecimalOnly) {
    // The limits are those of a signed 64-bit integer, and one step beyond either gives nullopt
    // instead of a clamped or wrapped number. The lower limit has a magnitude one greater than the
    // upper, so reading the digits as a positive number and negating it would lose it. Leading
    // zeros are accepted: "007" is 7.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"new", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        // The quotes make an empty text or a leading or trailing space visible in the failure
        // message.
        EXPECT_EQ(parse_id(text), want) << "text: '" << text << "'";
    }
}

}  // namespace
}  // namespace tessarin::routes
