/*
 * Checks judge_navigation, which maps a navigation request, the start address and whether that
 * address has already loaded to a verdict: load, open in the browser, download or refuse. The
 * tests are tables of such inputs, and each row is judged by a call of its own. The second table
 * adds the flag for WebDriver, under which more of the interface's addresses may load.
 */
#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tessarin::shell {
namespace {

constexpr const char* kStart = "tessarin://app/";

// One row of the table: the first three members make up the request, start_loaded is the state it
// is judged in, and expected is the verdict.
struct Case {
    NavigationKind kind;
    std::string uri;
    bool user_initiated;
    bool start_loaded;
    NavigationVerdict expected;
};

using enum NavigationVerdict;
constexpr auto kMain = NavigationKind::main_frame;
constexpr auto kNew = NavigationKind::new_window;
constexpr bool kUser = true;
constexpr bool kAuto = false;
constexpr bool kLoaded = true;
constexpr bool kFirst = false;

TEST(NavigationPolicy, JudgesEachNavigation) {
    // Rows with the same address differ in one input to show what decides. The start address loads
    // while start_loaded is false and is refused afterwards, even for the user. The upper-case
    // address shows that a scheme matches in either case, and httpx that a scheme merely beginning
    // with http is not enough.
    const Case cases[] = {
        // The start address loads exactly once.
        {kMain, kStart, kAuto, kFirst, load},
        {kMain, kStart, kUser, kLoaded, refuse},
        {kMain, kStart, kAuto, kLoaded, refuse},
        {kMain, "https://example.com/", kUser, kFirst, refuse},
        {kMain, "tessarin://app/other", kAuto, kFirst, refuse},
        // Later: what the user started leaves for the browser, data: downloads.
        {kMain, "http://example.com/a?b#c", kUser, kLoaded, open_in_browser},
        {kMain, "https://example.com/", kUser, kLoaded, open_in_browser},
        {kMain, "HTTPS://EXAMPLE.COM/", kUser, kLoaded, open_in_browser},
        {kMain, "mailto:someone@example.com", kUser, kLoaded, open_in_browser},
        {kMain, "data:text/plain;base64,aGk=", kUser, kLoaded, download},
        {kMain, "file:///etc/passwd", kUser, kLoaded, refuse},
        {kMain, "about:blank", kUser, kLoaded, refuse},
        {kMain, "javascript:alert(1)", kUser, kLoaded, refuse},
        {kMain, "tessarin://app/assets/bridge.js", kUser, kLoaded, refuse},
        {kMain, "httpx://example.com/", kUser, kLoaded, refuse},
        {kMain, "ftp://example.com/", kUser, kLoaded, refuse},
        {kMain, "", kUser, kLoaded, refuse},
        // ... and nothing leaves on its own (a <meta> refresh in a message).
        {kMain, "https://example.com/", kAuto, kLoaded, refuse},
        {kMain, "mailto:someone@example.com", kAuto, kLoaded, refuse},
        {kMain, "data:text/plain;base64,aGk=", kAuto, kLoaded, refuse},
        // New windows: only web addresses, started by the user or not.
        {kNew, "https://example.com/", kAuto, kLoaded, open_in_browser},
        {kNew, "http://example.com/", kUser, kFirst, open_in_browser},
        {kNew, "mailto:someone@example.com", kUser, kLoaded, refuse},
        {kNew, "data:text/html,<b>x</b>", kUser, kLoaded, refuse},
        {kNew, "about:blank", kAuto, kLoaded, refuse},
        {kNew, kStart, kUser, kLoaded, refuse},
    };
    for (const auto& c : cases) {
        // The WebDriver argument is left out here, so these rows cover the ordinary policy.
        EXPECT_EQ(judge_navigation({c.kind, c.uri, c.user_initiated}, kStart, c.start_loaded),
                  c.expected)
            << (c.kind == kMain ? "main frame " : "new window ") << '"' << c.uri << '"'
            << (c.user_initiated ? " by the user" : " on its own")
            << (c.start_loaded ? " after" : " before") << " the start load";
    }
}

TEST(NavigationPolicy, UnderWebDriverEveryInterfaceAddressLoads) {
    // Under WebDriver, addresses on the start address's host load at any path except /assets and
    // what lies below it. Another host under the same scheme is still refused, and so is the web.
    const std::pair<std::string, NavigationVerdict> cases[] = {
        {"tessarin://app/", load},
        {"tessarin://app/settings", load},
        {"tessarin://app/account/a1/rules", load},
        {"tessarin://app/assets/bridge.js", refuse},
        {"tessarin://app/assets", refuse},
        {"tessarin://other/", refuse},
        {"https://example.com/", refuse},
    };
    for (const auto& [uri, expected] : cases) {
        // Both states must give the same verdict, unlike the ordinary policy, where an address
        // loads only as the first one. The requests further down fix the state to loaded, and the
        // fourth member of the first of them marks a reload.
        for (bool loaded : {kFirst, kLoaded}) {
            EXPECT_EQ(judge_navigation({kMain, uri, kAuto}, kStart, loaded, true), expected)
                << uri << (loaded ? " after the start" : " first");
        }
        // A reload stays refused, and without WebDriver nothing changes.
        EXPECT_EQ(judge_navigation({kMain, uri, kAuto, true}, kStart, kLoaded, true), refuse)
            << uri;
        // Without the WebDriver argument even the rows that expect load are refused, because the
        // start address has already loaded and the user did not start the navigation.
        EXPECT_EQ(judge_navigation({kMain, uri, kAuto}, kStart, kLoaded), refuse) << uri;
    }
}

}  // namespace
}  // namespace tessarin::shell
