#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "main/page.h"

namespace tessarin::app {
namespace {

// The page's first message stands in a data block; no text in it may end the
// block early or open markup, and the block must still read as the message.
TEST(WindowIndex, CarriesTheFirstMessageAsDataThatNoTextCanBreakOutOf) {
    const std::string message =
        R"({"ops":[["c",0,0,{"i":2,"t":"span","c":[{"i":3,"x":"</script><script>alert(1)</script><!--<b>"}]}]]})";
    const std::string html = window_index_html(message);

    const std::string open = R"(<script type="application/json" id="tessarin-initial">)";
    auto start = html.find(open);
    ASSERT_NE(start, std::string::npos) << html;
    start += open.size();
    auto end = html.find("</script>", start);
    ASSERT_NE(end, std::string::npos);
    const std::string block = html.substr(start, end - start);
    EXPECT_EQ(block.find('<'), std::string::npos) << block;
    EXPECT_EQ(nlohmann::json::parse(block), nlohmann::json::parse(message));
    // The bridge is in the head, deferred: it runs once the block is parsed.
    const auto bridge = html.find(R"(<script defer src="/assets/bridge.js"></script>)");
    EXPECT_LT(bridge, html.find("</head>"));
}

TEST(WindowIndex, WithoutAMessageHasNoDataBlock) {
    const std::string html = window_index_html();
    EXPECT_EQ(html.find("tessarin-initial"), std::string::npos);
    EXPECT_NE(html.find(R"(<body><div id="main"></div></body>)"), std::string::npos);
}

}  // namespace
}  // namespace tessarin::app
