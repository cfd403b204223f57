// Element operations: focus, blur, scroll_into_view, set_scroll_top and scroll_metrics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "async/manual_executor.h"
#include "support/ui/test_host.h"
#include "ui/engine/html.h"
#include "ui/engine/root.h"
#include "ui/hosts/bridge_host.h"

namespace tessarin::ui {
namespace {

// A list that grows by one row per click and shows the new row: its handle
// arrives in the flush that creates it.
class Growing : public Component<> {
public:
    Node render() const override {
        std::vector<Node> items;
        for (int i = 0; i < count_.get(); ++i) {
            items.push_back(li({cls("row"), tabindex("0"), on_mounted([this](const ElementRef& r) {
                                    last_ = r;
                                    r.scroll_into_view();
                                    r.focus();
                                })},
                               std::to_string(i))
                                .keyed(std::to_string(i)));
        }
        return div(
            button({on_click([this] { count_.update([](int& n) { ++n; }); })}, "Add"),
            button({cls("blur"), on_click([this] { last_.blur(); })}, "Blur"),
            button({cls("measure"), on_click([this] { spawn([this] { return measure(); }); })},
                   "Measure"),
            ul({on_mounted([this](const ElementRef& r) { list_ = r; })}, std::move(items)),
            span({cls("metrics")}, metrics_.get()));
    }
    Task<void> measure() const {
        auto m = co_await list_.scroll_metrics();
        metrics_.set(m ? std::to_string(int(m->scroll_top)) + "/" +
                             std::to_string(int(m->scroll_height)) + "/" +
                             std::to_string(int(m->client_height))
                       : "failed: " + m.error());
    }
    mutable ElementRef list_;
    mutable ElementRef last_;
    Signal<int> count_{0};
    Signal<std::string> metrics_;
};

TEST(ElementOps, ARowCreatedInAFlushIsScrolledToAndFocusedAfterItIsCreated) {
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    std::vector<Batch> batches;
    Root root(executor, [&](Batch b) { batches.push_back(std::move(b)); });
    root.mount<Growing>();
    ASSERT_EQ(batches.size(), 1u);
    batches.clear();

    // Click "Add": the flush creates the row, then asks for the actions.
    EventMessage click;
    click.event.type = EventType::Click;
    click.target = 3;  // the first button
    click.path = {3};
    root.dispatch(click);
    executor.run_until_idle();
    ASSERT_FALSE(batches.empty());
    const Batch& b = batches.back();
    std::vector<char> kinds;
    for (const Op& o : b) {
        if (std::holds_alternative<op::Create>(o)) kinds.push_back('c');
        if (const auto* a = std::get_if<op::ElementAction>(&o)) {
            kinds.push_back(a->kind == op::ElementAction::Kind::Focus ? 'f' : 'v');
        }
    }
    EXPECT_EQ(std::string(kinds.begin(), kinds.end()), "cvf");
}

TEST(ElementOps, TheTestHostRecordsFocusScrollsAndAnswersMetrics) {
    TestHost host;
    host.mount<Growing>();
    EXPECT_EQ(host.focused(), nullptr);
    host.click(host.find_text("Add"));
    host.click(host.find_text("Add"));
    auto rows = host.query_all("li.row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(host.focused(), rows[1]);
    EXPECT_EQ(host.scrolled_into_view(), rows);
    host.click(host.query("button.blur"));
    EXPECT_EQ(host.focused(), nullptr);

    host.click(host.query("button.measure"));
    ASSERT_EQ(host.pending_scroll_queries().size(), 1u);
    EXPECT_EQ(host.pending_scroll_queries()[0].element, host.query("ul")->id());
    host.resolve_scroll(host.pending_scroll_queries()[0].query_id, {120, 900, 300});
    EXPECT_EQ(host.query("span.metrics")->text(), "120/900/300");

    host.click(host.query("button.measure"));
    host.fail_scroll(host.pending_scroll_queries()[0].query_id, "gone");
    EXPECT_EQ(host.query("span.metrics")->text(), "failed: gone");
}

// A list whose click adds a tall row and scrolls the list down to it: the
// scroll must come after the row that makes the list tall enough.
class Scroller : public Component<> {
public:
    Node render() const override {
        std::vector<Node> items;
        for (int i = 0; i < count_.get(); ++i) items.push_back(li(std::to_string(i)));
        return div(button({on_click([this] {
                              count_.update([](int& n) { ++n; });
                              list_.set_scroll_top(1234.5);
                          })},
                          "Add"),
                   ul({on_mounted([this](const ElementRef& r) { list_ = r; })}, std::move(items)));
    }
    mutable ElementRef list_;
    Signal<int> count_{0};
};

TEST(ElementOps, SetScrollTopTravelsAfterThePatchOfItsFlush) {
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    std::vector<Batch> batches;
    Root root(executor, [&](Batch b) { batches.push_back(std::move(b)); });
    root.mount<Scroller>();
    batches.clear();
    EventMessage click;
    click.event.type = EventType::Click;
    click.target = 3;
    click.path = {3};
    root.dispatch(click);
    executor.run_until_idle();
    ASSERT_EQ(batches.size(), 1u);
    const auto wire = nlohmann::json::parse(BridgeHost::encode(batches[0])).at("ops");
    ASSERT_EQ(wire.size(), 2u);  // the new row, then the scroll of the ul (id 5)
    EXPECT_EQ(wire[0][0], "c");
    EXPECT_EQ(wire[1].dump(), R"(["y",5,1234.5])");

    TestHost host;
    host.mount<Scroller>();
    host.click(host.find_text("Add"));
    ASSERT_EQ(host.scroll_tops().size(), 1u);
    EXPECT_EQ(host.scroll_tops()[0], (TestHost::ScrollTopSet{host.query("ul")->id(), 1234.5}));
}

int handles_given = 0;

// A row whose handle moves between its elements when its layout changes:
// in one form an inner link carries it, in the other the outer element,
// which is kept from the render before.
class MovingHandle : public Component<> {
public:
    Node render() const override {
        auto handle = on_mounted([this](const ElementRef& r) {
            ++handles_given;
            row_ = r;
        });
        std::vector<Node> controls;
        controls.push_back(button(
            {cls("flip"), on_click([this] { outer_.update([](bool& o) { o = !o; }); })}, "Flip"));
        controls.push_back(
            button({cls("redraw"), on_click([this] { redraws_.update([](int& n) { ++n; }); })},
                   std::to_string(redraws_.get())));
        controls.push_back(
            button({cls("show"), on_click([this] { row_.scroll_into_view(); })}, "Show"));
        if (outer_.get()) {
            return div(std::move(controls), div({cls("row"), std::move(handle)}, span("cell")));
        }
        return div(std::move(controls), div(a({cls("row"), std::move(handle)}, "cell")));
    }
    mutable ElementRef row_;
    Signal<bool> outer_{false};
    Signal<int> redraws_{0};
};

TEST(ElementOps, AKeptElementThatGainsAMountHandlerHandsItsHandleOnce) {
    handles_given = 0;
    TestHost host;
    host.mount<MovingHandle>();
    // The handle goes from the link to the kept outer element, and back to a
    // new link; a render that changes nothing about it calls no handler.
    for (const char* tag : {"div", "a", "div"}) {
        host.click(host.query("button.flip"));
        host.click(host.query("button.show"));
        ASSERT_FALSE(host.scrolled_into_view().empty()) << tag;
        EXPECT_EQ(host.scrolled_into_view().back(), host.query(".row")) << tag;
        EXPECT_EQ(host.query(".row")->tag(), tag);
    }
    // The first render, then one per flip; renders that keep the element
    // and its handler hand nothing.
    EXPECT_EQ(handles_given, 4);
    host.click(host.query("button.redraw"));
    host.click(host.query("button.redraw"));
    EXPECT_EQ(host.query("button.redraw")->text(), "2");
    EXPECT_EQ(handles_given, 4);
}

}  // namespace
}  // namespace tessarin::ui
