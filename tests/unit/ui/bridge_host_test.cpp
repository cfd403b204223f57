#include "ui/bridge_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/errors.h"
#include "ui/html.h"
#include "ui/manual_executor.h"
#include "ui/script.h"

namespace tessarin::ui {
namespace {

class Widget : public Component<> {
public:
    Node render() const override {
        return div(
            {cls(on.get() ? "on" : "off"),
             on_keydown([this](const Event& e) { key.set(e.key + (e.ctrl ? "+ctrl" : "")); },
                        {.prevent_keys = {{.key = "f", .ctrl = true}}}),
             on_click([this] { spawn([this] { return ask(); }); }, {.stop_propagation = true})},
            svg(path()), input({value(key.get())}));
    }
    Task<void> ask() const {
        ScriptResult r = co_await eval("return 1 + 1");
        key.set(r ? r->dump() : "failed: " + r.error());
    }
    Signal<bool> on{false};
    Signal<std::string> key{"\xff"};  // not UTF-8
};

struct Wire {
    ManualExecutor executor;
    Executor::Scope scope{&executor};
    std::vector<std::string> sent;
    BridgeHost host{executor, [this](std::string m) { sent.push_back(std::move(m)); }};
};

constexpr const char* kFirstBatch =
    R"({"ops":[["c",0,0,{"a":[["class","off"]],"c":[{"c":[{"i":4,"n":1,"t":"path"}],"i":3,"n":1,"t":"svg"},)"
    R"({"i":5,"p":[["value","�"]],"t":"input"}],"i":2,"l":{"click":{"pd":false,"sp":true},)"
    R"("keydown":{"k":[{"ctrl":true,"key":"f"}],"pd":false,"sp":false}},"t":"div"}]]})";

TEST(BridgeHost, HoldsBatchesUntilThePageIsReady) {
    Wire w;
    w.host.mount<Widget>();
    EXPECT_TRUE(w.sent.empty());
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], kFirstBatch);
}

struct Lamp {
    Signal<bool> on{false};
    Signal<std::string> label{"a"};
};

struct LampProps {
    Lamp* lamp;
    bool operator==(const LampProps&) const = default;
};

class LampView : public Component<LampProps> {
public:
    Node render() const override {
        return div({cls(props().lamp->on.get() ? "on" : "off")}, props().lamp->label.get());
    }
};

constexpr const char* kLampBatch =
    R"({"ops":[["c",0,0,{"a":[["class","off"]],"c":[{"i":3,"x":"a"}],"i":2,"t":"div"}]]})";

// A page served while the interface is drawing carries what was drawn so far;
// its "ready" then brings only what came after, all held changes in one message.
TEST(BridgeHost, TheServedPageCarriesWhatWasHeldAndReadySendsTheRest) {
    Lamp lamp;
    Wire w;
    w.host.mount<LampView>({&lamp});
    EXPECT_EQ(w.host.take_initial(), kLampBatch);

    lamp.on.set(true);
    w.executor.run_until_idle();
    lamp.label.set("b");
    w.executor.run_until_idle();
    EXPECT_TRUE(w.sent.empty());
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], R"({"ops":[["a",2,"class","on"],["t",3,"b"]]})");

    // A later page is a reload: it carries nothing and gets the whole tree.
    EXPECT_EQ(w.host.take_initial(), "");
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 2u);
    EXPECT_NE(w.sent[1].find(R"(["c",0,0,{"a":[["class","on"]])"), std::string::npos);
}

// Served twice before the first page spoke: the second page lacks what the
// first one carried, so its "ready" gets the whole tree, not the remainder.
TEST(BridgeHost, APageServedAgainBeforeReadyGetsTheWholeTree) {
    Wire w;
    w.host.mount<Widget>();
    EXPECT_EQ(w.host.take_initial(), kFirstBatch);
    EXPECT_EQ(w.host.take_initial(), "");
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_NE(w.sent[0].find(R"(["c",0,0,{"a":[["class","off"]])"), std::string::npos);
}

TEST(BridgeHost, EventsScriptsAndReloads) {
    Wire w;
    w.host.mount<Widget>();
    w.host.receive(R"({"t":"ready"})");
    w.sent.clear();

    w.host.receive(R"({"t":"ev","type":"keydown","target":2,"path":[2],"key":"f","ctrl":true})");
    w.executor.run_until_idle();
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], R"({"ops":[["p",5,"value","f+ctrl"]]})");

    w.host.receive(R"({"t":"ev","type":"click","target":5,"path":[2],"x":1,"y":2})");
    w.executor.run_until_idle();
    ASSERT_EQ(w.sent.size(), 2u);
    EXPECT_EQ(w.sent[1], R"({"ops":[["e",1,"return 1 + 1"]]})");
    w.host.receive(R"({"t":"eval","id":1,"ok":true,"value":2})");
    w.executor.run_until_idle();
    EXPECT_EQ(w.sent.back(), R"({"ops":[["p",5,"value","2"]]})");

    // A reload gets the whole tree again; what the old page owed fails.
    w.host.receive(R"({"t":"ev","type":"click","target":2,"path":[2]})");
    w.executor.run_until_idle();
    w.host.receive(R"({"t":"ready"})");
    w.executor.run_until_idle();
    ASSERT_GE(w.sent.size(), 2u);
    EXPECT_NE(w.sent[w.sent.size() - 2].find(R"(["c",0,0,{"a":[["class","off"]])"),
              std::string::npos);
    EXPECT_EQ(w.sent.back(), R"({"ops":[["p",5,"value","failed: the page was reloaded"]]})");
}

struct ScrollerProps {
    std::vector<Event>* seen;
    bool operator==(const ScrollerProps&) const = default;
};

class Scroller : public Component<ScrollerProps> {
public:
    Node render() const override {
        auto note = [this](const Event& e) { props().seen->push_back(e); };
        return div({on_scroll(note, {.coalesce = true}), on_window_keydown(note)});
    }
};

TEST(BridgeHost, TheNewEventFieldsAndCoalescingCrossTheWire) {
    std::vector<Event> seen;
    Wire w;
    w.host.mount<Scroller>({&seen});
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_NE(w.sent[0].find(R"("scroll":{"co":true,"pd":false,"sp":false})"), std::string::npos)
        << w.sent[0];
    EXPECT_NE(w.sent[0].find(R"("windowkeydown":{"pd":false,"sp":false})"), std::string::npos);

    w.host.receive(R"({"t":"ev","type":"scroll","target":2,"path":[2],"st":120.5,"sl":3,"sh":4000,)"
                   R"("ch":300,"tag":"div"})");
    w.host.receive(R"({"t":"ev","type":"windowkeydown","target":0,"path":[2],"key":"j",)"
                   R"("tag":"body","dx":1,"dy":-2,"text":"pasted"})");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::Scroll);
    EXPECT_EQ(seen[0].scroll_top, 120.5);
    EXPECT_EQ(seen[0].scroll_left, 3);
    EXPECT_EQ(seen[0].scroll_height, 4000);
    EXPECT_EQ(seen[0].client_height, 300);
    EXPECT_EQ(seen[0].target_tag, "div");
    EXPECT_TRUE(seen[0].target);
    EXPECT_EQ(seen[1].type, EventType::WindowKeyDown);
    EXPECT_EQ(seen[1].key, "j");
    EXPECT_EQ(seen[1].target_tag, "body");
    EXPECT_FALSE(seen[1].target);
    EXPECT_EQ(seen[1].delta_x, 1);
    EXPECT_EQ(seen[1].delta_y, -2);
    EXPECT_EQ(seen[1].text, "pasted");
}

TEST(BridgeHost, TheEncodingIsJsonWithBrokenUtf8Replaced) {
    const std::string text =
        std::string("a\"b\\c\n\t\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x82 ") +
        "\xc3 \xed\xa0\x80 \xff" + std::string(1, '\0');
    Subtrees two;
    for (int i = 0; i < 2; ++i) {
        two.open(6, "p", false);
        two.prop({"checked", true});
        two.prop({"value", std::string("v")});
        two.listener({EventType::KeyDown, {.prevent_keys = {{.key = "k", .shift = false}}}});
        two.listener({EventType::KeyDown, {.stop_propagation = true}});
        two.listener({EventType::Click, {.coalesce = true}});
        two.text(7, text);
        two.close();
    }
    Batch batch;
    batch.push_back(op::Create{0, 3, std::move(two)});
    batch.push_back(op::Remove{9});
    batch.push_back(op::SetProp{6, {"checked", false}});
    batch.push_back(op::ElementAction{op::ElementAction::Kind::ScrollIntoView, 6});
    const std::string wire = BridgeHost::encode(batch);
    auto parsed = nlohmann::json::parse(wire);
    const auto& ops = parsed.at("ops");
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0][0], "C");
    EXPECT_EQ(ops[0][3].size(), 2u);
    const auto& node = ops[0][3][0];
    EXPECT_EQ(node.at("c")[0].at("x"),
              std::string("a\"b\\c\n\t\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x82 ") +
                  "\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd" +
                  std::string(1, '\0'));
    EXPECT_EQ(node.at("l").dump(),
              R"({"click":{"co":true,"pd":false,"sp":false},)"
              R"("keydown":{"k":[{"key":"k","shift":false}],"pd":false,"sp":true}})");
    EXPECT_EQ(node.at("p").dump(), R"([["checked",true],["value","v"]])");
    EXPECT_EQ(ops[1].dump(), R"(["r",9])");
    EXPECT_EQ(ops[2].dump(), R"(["p",6,"checked",false])");
    EXPECT_EQ(ops[3].dump(), R"(["v",6])");
    // Keys in sorted order, as the page and the tests read them.
    EXPECT_EQ(wire.substr(0, 22), R"({"ops":[["C",0,3,[{"c")");
}

TEST(BridgeHost, MalformedMessagesAreReportedAndIgnored) {
    std::vector<std::string> reported;
    set_error_reporter([&](std::string_view m) { reported.emplace_back(m); });
    {
        Wire w;
        w.host.mount<Widget>();
        w.host.receive("not json");
        w.host.receive(R"({"t":"ev","type":"hover","path":[2]})");
        w.host.receive(R"({"t":"ev","type":"click","path":"x"})");
    }
    set_error_reporter(nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"bridge: unreadable message from the page",
                                                  "bridge: event of unknown type hover"}));
}

}  // namespace
}  // namespace tessarin::ui
