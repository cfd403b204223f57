// Holes: an empty child keeps its place among its siblings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

// State that a re-creation would lose.
class Tally : public Component<> {
public:
    Node render() const override {
        return button({cls("tally"), on_click([this] { n_.update([](int& n) { ++n; }); })},
                      std::to_string(n_.get()));
    }
    Signal<int> n_{0};
};

struct PanelProps {
    Signal<bool> banner;
    Signal<bool> footer;
    bool operator==(const PanelProps&) const = default;
};

// Unkeyed, as most markup is: an optional banner before the counter, and
// an optional footer between two texts.
class Panel : public Component<PanelProps> {
public:
    Node render() const override {
        std::optional<Node> banner;
        if (props().banner.get()) banner = div({cls("banner")}, "Saved");
        return div(std::move(banner), component<Tally>(), p("between"),
                   props().footer.get() ? p({cls("footer")}, "end") : none(), p("last"));
    }
};

TEST(Holes, AnOptionalChildComingAndGoingKeepsItsSiblingsAndTheirState) {
    Signal<bool> banner{false};
    Signal<bool> footer{false};
    TestHost host;
    host.mount<Panel>({banner, footer});
    host.click(host.query("button.tally"));
    host.click(host.query("button.tally"));
    const auto tally_id = host.query("button.tally")->id();
    const auto last_id = host.find_text("last")->id();

    banner.set(true);
    footer.set(true);
    host.settle();
    EXPECT_EQ(host.html(),
              "<div><div class=\"banner\">Saved</div><button class=\"tally\">2</button>"
              "<p>between</p><p class=\"footer\">end</p><p>last</p></div>");
    // Only the banner and the footer were created; the rest stayed.
    EXPECT_EQ(host.query("button.tally")->id(), tally_id);
    EXPECT_EQ(host.find_text("last")->id(), last_id);

    host.take_ops();
    banner.set(false);
    footer.set(false);
    host.settle();
    EXPECT_EQ(host.take_ops().size(), 2u);  // two removals, nothing else
    EXPECT_EQ(host.query("button.tally")->text(), "2");
    EXPECT_EQ(host.html(),
              "<div><button class=\"tally\">2</button><p>between</p><p>last</p></div>");
}

}  // namespace
}  // namespace tessarin::ui
