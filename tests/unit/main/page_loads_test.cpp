#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "main/app.h"

namespace tessarin::app {
namespace {

TEST(WebViewLoads, EachReadyOfTheBridgeCountsWithItsPath) {
    const std::pair<std::string, WebViewLoad> steps[] = {
        // Events and answers are no page load.
        {R"({"t":"ev","type":"click","path":[3]})", {0, "/"}},
        {R"({"t":"eval","id":1,"ok":true,"value":"ready"})", {0, "/"}},
        {R"({"t":"ready","path":"/settings"})", {1, "/settings"}},
        {R"({"t":"ready","path":"/account/a%20b/rules"})", {2, "/account/a%20b/rules"}},
        // A bridge that does not say where it is counts as the start address.
        {R"({"t":"ready"})", {3, "/"}},
        {R"({"t":"ready","path":7})", {4, "/"}},
        // The same path again is another load.
        {R"({"t":"ready","path":"/"})", {5, "/"}},
        {R"(not "ready" json)", {5, "/"}},
        {R"(["ready"])", {5, "/"}},
    };
    WebViewLoads loads;
    for (const auto& [message, expected] : steps) {
        note_page_message(loads, message);
        EXPECT_EQ(loads.peek(), expected) << message;
    }
}

}  // namespace
}  // namespace tessarin::app
