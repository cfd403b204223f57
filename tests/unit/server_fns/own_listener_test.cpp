// A back-end call to this program's own listener fails at once with what to
// do about it, instead of waiting on the listener.

#include <gtest/gtest.h>

#include <string>

#include "server_fns/call.h"
#include "unit/net/sync_await.h"

namespace tessarin::server_fns {
namespace {

TEST(OwnListener, CallsToItsAddressAreRefusedButTheSignIn) {
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:8080/api/list_accounts15611410262638648859", true},
        {"http://localhost:8080/api/list_accounts15611410262638648859", true},
        {"http://LOCALHOST.:8080/api/x", true},
        {"http://127.1:8080/api/x", true},
        {"http://0.0.0.0:8080/api/x", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/api/x", false},
        {"http://127.0.0.2:8080/api/x", false},
        {"http://mail.example:8080/api/x", false},
        {"http://127.0.0.1:8080/api/start_oauth_flow1024594664389460135", false},
        {"http://127.0.0.1:8080/api/check_oauth_result1024594664389460135", false},
    };
    for (const auto& [url, refused] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(own_listener_error(url).has_value(), refused);
    }
}

TEST(OwnListener, TheCallEndsAtOnceWithTheVariablesToSet) {
    auto result = testing::sync_await(
        Call<void>("http://127.0.0.1:8080/api/list_accounts15611410262638648859", ""));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find(
                  "error building request: the mail back-end address http://127.0.0.1:8080 is "
                  "this program's own listener, which answers no back-end function; name the "
                  "mail back end with TESSARIN_SERVER_HOST and TESSARIN_SERVER_PORT"),
              std::string::npos)
        << result.error().text();
    // No listener runs here: a request that was sent would have failed with
    // "connection refused" instead.
}

}  // namespace
}  // namespace tessarin::server_fns
