// The listener's page of a message, rendered by the string host as the
// listener serves it: a hostile message neither ends the process nor reaches
// the page around it with its styles.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "async/manual_executor.h"
#include "components/frame/route_render.h"
#include "routes/route.h"
#include "ui/engine/router.h"
#include "ui/hosts/string_host.h"
#include "unit/components/frame_fixture.h"

namespace tessarin::components {
namespace {

using testing::kWorkAccountId;

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

class ListenerPage : public testing::FrameTest {
protected:
    std::string render(const std::string& path) {
        async::ManualExecutor executor;
        ui::StringHost host(executor, [&](const std::function<bool()>& done) {
            executor.run_until(done, std::chrono::seconds(30));
        });
        return host.render<ui::Router<routes::Route>>(path, {.render = &render_route});
    }
};

TEST_F(ListenerPage, AHostileMessageStaysInsideItsShadowRoot) {
    reset();
    const std::string hostile =
        "<style>body, aside { display: none }</style>" + repeat("<div>", 100'000) + "deep text";
    backend().put(
        "emails",
        {{"folder_id", testing::kWorkInboxId},
         {"emails",
          {{{"id", 801}, {"subject", "Deep"}, {"from", "x@x.example"}, {"body_html", hostile}},
           {{"id", 802},
            {"subject", "Next"},
            {"from", "y@y.example"},
            {"body_html", "<p>the next one</p>"}}}}});
    const std::string page = render(fmt::format("/account/{}/email/801", kWorkAccountId));

    // The message's styles stand inside the shadow root of its body only.
    const auto host = page.find("data-tessarin-shadow");
    ASSERT_NE(host, std::string::npos) << page.substr(0, 2000);
    const auto root = page.find("<template shadowrootmode=\"open\">", host);
    const auto style = page.find("display: none");
    const auto text = page.find("deep text");
    const auto end = page.find("</template>", root);
    ASSERT_NE(root, std::string::npos);
    EXPECT_LT(root, style);
    EXPECT_LT(style, text);
    EXPECT_LT(text, end);
    EXPECT_EQ(page.find("display: none", style + 1), std::string::npos);
    EXPECT_NE(page.find("<aside"), std::string::npos) << "the sidebar is rendered";
    EXPECT_NE(page.find("Deep"), std::string::npos);

    // The same process renders the next message.
    const std::string next = render(fmt::format("/account/{}/email/802", kWorkAccountId));
    EXPECT_NE(next.find("the next one"), std::string::npos);
}

}  // namespace
}  // namespace tessarin::components
