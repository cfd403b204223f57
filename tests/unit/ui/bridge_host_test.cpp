/*
 * Runs components behind a BridgeHost with no browser: what the host sends is collected as JSON
 * strings, and the tests play the page by passing messages to receive. Mounting draws the tree
 * into a batch of ops, which waits until the page takes it with take_initial or reports "ready".
 * Later events change signals, and running the executor until idle lets the redraw go out as a
 * further batch. Many checks compare exact JSON, so a change to node ids, to the order of the
 * string table or to the keys shows up here.
 */
#include "ui/hosts/bridge_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "async/manual_executor.h"
#include "ui/engine/errors.h"
#include "ui/engine/html.h"
#include "ui/engine/script.h"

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
    // The page gets the script as an "e" op, and the coroutine waits until an "eval" message
    // answers it or a reload fails it. It is const because the click handler, made in the const
    // render, holds a const this.
    Task<void> ask() const {
        ScriptResult r = co_await eval("return 1 + 1");
        key.set(r ? r->dump() : "failed: " + r.error());
    }
    Signal<bool> on{false};
    Signal<std::string> key{"\xff"};  // not UTF-8
};

// Members are destroyed in reverse order, so host goes first, while the executor and the list its
// callback writes to still exist. The callback captures this, so a Wire must stay where it was
// made.
struct Wire {
    async::ManualExecutor executor;
    async::Executor::Scope scope{&executor};
    std::vector<std::string> sent;
    BridgeHost host{executor, [this](std::string m) { sent.push_back(std::move(m)); }};
};

// The numbers are read as in read_created. 20 is flags 16 and 4 with string reference 0: the next
// string, "div", with a written id, here 2. The nodes after it count on from there, so svg is 3,
// path 4 and input 5, the ids that later tests expect. The div's own last two numbers, 0 and 1,
// come after its children: no properties, first listener declaration.
constexpr const char* kFirstBatch =
    R"({"ops":[["c",0,0,["div","class","off","svg","path","input","value","�"],)"
    R"([20,2,1,0,0,2,8,0,1,8,0,0,16,0,0,1,0,0,0,0,1],)"
    R"([{"click":{"pd":false,"sp":true},"keydown":{"k":[{"ctrl":true,"key":"f"}],"pd":false,"sp":false}}]]]})";

TEST(BridgeHost, HoldsBatchesUntilThePageIsReady) {
    Wire w;
    w.host.mount<Widget>();
    EXPECT_TRUE(w.sent.empty());
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], kFirstBatch);
}

// The signals live outside the component, so a test can change them directly without sending an
// event.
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

// The div is node 2 and its text node 3, which is why the later changes are addressed to 2 and 3.
constexpr const char* kLampBatch =
    R"({"ops":[["c",0,0,["div","class","off","a"],[4,2,1,0,0,1,1]]]})";

// A page served while the interface is drawing carries what was drawn so far;
// its "ready" then brings only what came after, all held changes in one message.
TEST(BridgeHost, TheServedPageCarriesWhatWasHeldAndReadySendsTheRest) {
    Lamp lamp;
    Wire w;
    w.host.mount<LampView>({&lamp});
    // The tree also crosses as markup, which the page's bridge adopts.
    const auto page = w.host.take_initial();
    EXPECT_EQ(page.markup, R"(<div class="off">a</div>)");
    // Adding 1 skips the opening brace of the batch, so that "adopt" becomes the first key of the
    // same object.
    EXPECT_EQ(page.message, std::string(R"({"adopt":true,)") + (kLampBatch + 1));

    // The executor runs after each change, so two separate redraws are held and must still arrive
    // as one message.
    lamp.on.set(true);
    w.executor.run_until_idle();
    lamp.label.set("b");
    w.executor.run_until_idle();
    EXPECT_TRUE(w.sent.empty());
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], R"({"ops":[["a",2,"class","on"],["t",3,"b"]]})");

    // A later page is a reload: it carries nothing and gets the whole tree.
    EXPECT_EQ(w.host.take_initial().message, "");
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 2u);
    EXPECT_NE(w.sent[1].find(R"(["c",0,0,["div","class","on",)"), std::string::npos);
}

class Sheet : public Component<> {
public:
    // The quote in the class and the "<" and "&" in the text need escaping; the empty string and
    // the neighbours "t" and "u" are texts that parsed markup does not keep apart.
    Node render() const override { return div({cls("a\"b")}, "x<y & z", "", span("s"), "t", "u"); }
};

class RawSheet : public Component<> {
public:
    Node render() const override { return div(raw_html("<b>x</b>")); }
};

class LineEndSheet : public Component<> {
public:
    Node render() const override { return div({cls("ok")}, "one\r\ntwo"); }
};

class ScriptedSheet : public Component<> {
public:
    Node render() const override { return div("x"); }
    // The script is queued during the mount itself, so it is already in the first batch as an "s"
    // op, with no run of the executor.
    void mounted() override { run_script("document.title = 'x'"); }
};

// The tree crosses as escaped markup where the parser gives it back node for
// node (the bridge splits merged texts and makes the empty one); raw HTML, a
// text the parser would change or a script that must run between the
// changes leave the page to build it.
TEST(BridgeHost, TheFirstTreeCrossesAsMarkupOnlyWhereThePageCanAdoptIt) {
    Wire sheet;
    sheet.host.mount<Sheet>();
    const auto page = sheet.host.take_initial();
    EXPECT_EQ(page.markup, R"(<div class="a&quot;b">x&lt;y &amp; z<span>s</span>tu</div>)");
    EXPECT_TRUE(page.message.starts_with(R"({"adopt":true,"ops":[["c",0,0,)")) << page.message;

    Wire raw;
    raw.host.mount<RawSheet>();
    const auto raw_page = raw.host.take_initial();
    EXPECT_EQ(raw_page.markup, "");
    EXPECT_TRUE(raw_page.message.starts_with(R"({"ops":[["c",0,0,)")) << raw_page.message;

    // The parser would read a carriage return back as a line feed.
    Wire line_end;
    line_end.host.mount<LineEndSheet>();
    EXPECT_EQ(line_end.host.take_initial().markup, "");

    Wire scripted;
    scripted.host.mount<ScriptedSheet>();
    const auto scripted_page = scripted.host.take_initial();
    EXPECT_EQ(scripted_page.markup, "");
    EXPECT_NE(scripted_page.message.find(R"(["s","document.title = 'x'"])"), std::string::npos)
        << scripted_page.message;
}

// Served twice before the first page spoke: the second page lacks what the
// first one carried, so its "ready" gets the whole tree, not the remainder.
TEST(BridgeHost, APageServedAgainBeforeReadyGetsTheWholeTree) {
    Wire w;
    w.host.mount<Widget>();
    // A field's live value is no markup: the page builds this tree itself.
    const auto first = w.host.take_initial();
    EXPECT_EQ(first.markup, "");
    EXPECT_EQ(first.message, kFirstBatch);
    EXPECT_EQ(w.host.take_initial().message, "");
    w.host.receive(R"({"t":"ready"})");
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_NE(w.sent[0].find(R"(["c",0,0,["div","class","off",)"), std::string::npos);
}

TEST(BridgeHost, EventsScriptsAndReloads) {
    Wire w;
    w.host.mount<Widget>();
    w.host.receive(R"({"t":"ready"})");
    w.sent.clear();

    // Only the input shows the key, so the redraw is a single property change on node 5.
    w.host.receive(R"({"t":"ev","type":"keydown","target":2,"path":[2],"key":"f","ctrl":true})");
    w.executor.run_until_idle();
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], R"({"ops":[["p",5,"value","f+ctrl",0]]})");

    // The target is the input, node 5, but the path names the div, node 2, whose listener runs.
    w.host.receive(R"({"t":"ev","type":"click","target":5,"path":[2],"x":1,"y":2})");
    w.executor.run_until_idle();
    ASSERT_EQ(w.sent.size(), 2u);
    EXPECT_EQ(w.sent[1], R"({"ops":[["e",1,"return 1 + 1"]]})");
    // The id repeats the 1 of the "e" op, which is how the answer finds the waiting coroutine.
    w.host.receive(R"({"t":"eval","id":1,"ok":true,"value":2})");
    w.executor.run_until_idle();
    EXPECT_EQ(w.sent.back(), R"({"ops":[["p",5,"value","2",0]]})");

    // A reload gets the whole tree again; what the old page owed fails.
    w.host.receive(R"({"t":"ev","type":"click","target":2,"path":[2]})");
    w.executor.run_until_idle();
    // The click just before started a second script that is never answered. The new "ready" sends
    // the tree first and then fails that script; the failure text is drawn afterwards, so the tree
    // is the last message but one.
    w.host.receive(R"({"t":"ready"})");
    w.executor.run_until_idle();
    ASSERT_GE(w.sent.size(), 2u);
    EXPECT_NE(w.sent[w.sent.size() - 2].find(R"(["c",0,0,["div","class","off",)"),
              std::string::npos);
    EXPECT_EQ(w.sent.back(), R"({"ops":[["p",5,"value","failed: the page was reloaded",0]]})");
}

struct ScrollerProps {
    std::vector<Event>* seen;
    bool operator==(const ScrollerProps&) const = default;
};

class Scroller : public Component<ScrollerProps> {
public:
    Node render() const override {
        // One handler serves both listeners and stores a copy of each event, so the fields can be
        // checked after receive has returned.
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
    // "co" is written only for a listener that coalesces: the window listener below has no such
    // key.
    EXPECT_NE(w.sent[0].find(R"("scroll":{"co":true,"pd":false,"sp":false})"), std::string::npos)
        << w.sent[0];
    EXPECT_NE(w.sent[0].find(R"("windowkeydown":{"pd":false,"sp":false})"), std::string::npos);

    // No run of the executor is needed before the checks: the handlers are called within receive.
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

// The subtrees of a "c" op read back as the page reads them, as nested
// objects: {"i","t","n","a","c","p","l"} | {"i","x"} | {"i","h"}.
nlohmann::json read_created(const nlohmann::json& op) {
    const auto& strings = op.at(3);
    const auto& code = op.at(4);
    const nlohmann::json decls = op.size() > 5 ? op.at(5) : nlohmann::json::array();
    // Three positions move through the whole op, across its subtrees: the next number, the next
    // string not yet read, and the last node id. The at() calls throw on a bad index, so a broken
    // encoding fails the test instead of reading past the end.
    std::size_t at = 0;
    std::size_t fresh = 0;
    std::int64_t id = 0;
    auto next = [&] { return code.at(at++).get<std::int64_t>(); };
    // Reference 0 takes the next new string; a higher one repeats an earlier string, counted from
    // 1. With "div" and "class" listed first, 2 means "class" again.
    auto str = [&](std::int64_t r) {
        return r == 0 ? strings.at(fresh++) : strings.at(static_cast<std::size_t>(r - 1));
    };
    std::function<nlohmann::json()> node = [&] {
        // The low five bits are flags and the rest is the reference of the tag, text or HTML. So 8
        // is an SVG element with a new string, and 1 a text with a new string.
        const std::int64_t h = next();
        const std::int64_t flags = h & 31;
        const nlohmann::json s = str(h >> 5);
        // An id is written only where it does not follow on from the node before it in document
        // order.
        id = (flags & 4) != 0 ? next() : id + 1;
        nlohmann::json n = {{"i", id}};
        if ((flags & 1) != 0) {
            n["x"] = s;
            return n;
        }
        if ((flags & 2) != 0) {
            n["h"] = s;
            return n;
        }
        n["t"] = s;
        if ((flags & 8) != 0) n["n"] = 1;
        for (auto k = next(); k > 0; --k) {
            const nlohmann::json name = str(next());
            n["a"].push_back({name, str(next())});
        }
        for (auto k = next(); k > 0; --k) n["c"].push_back(node());
        // Properties and listeners are read after the children, so this block must stay below the
        // child loop or the numbers are taken for the wrong thing.
        if ((flags & 16) != 0) {
            for (auto k = next(); k > 0; --k) {
                const nlohmann::json name = str(next());
                const std::int64_t v = next();
                // Booleans use the negative values, so 0 and above remain string references.
                n["p"].push_back({name, v == -1   ? nlohmann::json(false)
                                        : v == -2 ? nlohmann::json(true)
                                                  : str(v)});
            }
            // The declaration number counts from 1, as 0 means that the element has no listeners.
            if (const auto k = next(); k != 0) n["l"] = decls.at(static_cast<std::size_t>(k - 1));
        }
        return n;
    };
    nlohmann::json out = nlohmann::json::array();
    while (at < code.size()) out.push_back(node());
    // Together the two checks hold the encoder to a string table without unused or repeated
    // entries.
    EXPECT_EQ(fresh, strings.size()) << "strings that no node reads";
    const std::set<std::string> distinct(strings.begin(), strings.end());
    EXPECT_EQ(distinct.size(), strings.size()) << "a string listed twice";
    return out;
}

TEST(BridgeHost, TheEncodingIsJsonWithBrokenUtf8Replaced) {
    // The broken tail is a lead byte without its continuation, a surrogate written as three bytes,
    // and a byte that UTF-8 never uses. They become one, three and one replacement characters,
    // while the NUL at the end is kept.
    const std::string text =
        std::string("a\"b\\c\n\t\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x82 ") +
        "\xc3 \xed\xa0\x80 \xff" + std::string(1, '\0');
    // Alike rows whose ids repeat, then ids that jump, raw HTML and SVG.
    Subtrees trees;
    for (int i = 0; i < 2; ++i) {
        trees.open(6, "p", false);
        trees.attr("class", "row");
        trees.prop({"checked", true});
        trees.prop({"value", std::string("v")});
        // Two keydown listeners on one element cross as one declaration that joins them: the
        // prevented key of the first and the stopped propagation of the second. The shift that is
        // set to false is written out, while the ctrl left unset is not.
        trees.listener({EventType::KeyDown, {.prevent_keys = {{.key = "k", .shift = false}}}});
        trees.listener({EventType::KeyDown, {.stop_propagation = true}});
        trees.listener({EventType::Click, {.coalesce = true}});
        trees.text(7, text);
        trees.close();
    }
    trees.open(40, "svg", true);
    // "p" was a tag before and is an attribute value here, as "row" changes from class to path
    // data below: the string table is shared by all these uses.
    trees.attr("class", "p");
    trees.open(41, "path", true);
    trees.attr("d", "row");
    trees.close();
    trees.close();
    trees.raw(43, "<b>p</b>");
    trees.open(44, "p", false);
    trees.prop({"checked", false});
    trees.close();
    Batch batch;
    batch.push_back(op::Create{0, 3, std::move(trees)});
    batch.push_back(op::Remove{9});
    batch.push_back(op::SetProp{6, {"checked", false}});
    batch.push_back(op::ElementAction{op::ElementAction::Kind::ScrollIntoView, 6});
    const std::string wire = BridgeHost::encode(batch);
    auto parsed = nlohmann::json::parse(wire);
    const auto& ops = parsed.at("ops");
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0][0], "c");
    EXPECT_EQ(ops[0][1], 0);
    EXPECT_EQ(ops[0][2], 3);
    const auto created = read_created(ops[0]);
    // Five top-level nodes: two rows, the svg, the raw HTML and the last p; the path is counted
    // within the svg.
    ASSERT_EQ(created.size(), 5u);
    const auto& node = created[0];
    EXPECT_EQ(node.at("c")[0].at("x"),
              std::string("a\"b\\c\n\t\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x82 ") +
                  "\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd" +
                  std::string(1, '\0'));
    // The JSON library sorts object keys, so the dumped text does not depend on the order in which
    // they were set.
    EXPECT_EQ(node.at("l").dump(),
              R"({"click":{"co":true,"pd":false,"sp":false},)"
              R"("keydown":{"k":[{"key":"k","shift":false}],"pd":false,"sp":true}})");
    EXPECT_EQ(node.at("p").dump(), R"([["checked",true],["value","v"]])");
    EXPECT_EQ(created[1], node);
    EXPECT_EQ(ops[0].at(5).size(), 1u);  // alike declarations cross once
    EXPECT_EQ(created[2].dump(),
              R"({"a":[["class","p"]],"c":[{"a":[["d","row"]],"i":41,"n":1,"t":"path"}],)"
              R"("i":40,"n":1,"t":"svg"})");
    EXPECT_EQ(created[3].dump(), R"({"h":"<b>p</b>","i":43})");
    EXPECT_EQ(created[4].dump(), R"({"i":44,"p":[["checked",false]],"t":"p"})");
    EXPECT_EQ(ops[1].dump(), R"(["r",9])");
    EXPECT_EQ(ops[2].dump(), R"(["p",6,"checked",false,0])");
    EXPECT_EQ(ops[3].dump(), R"(["v",6])");
}

TEST(BridgeHost, MalformedMessagesAreReportedAndIgnored) {
    std::vector<std::string> reported;
    // The reporter holds a reference to the local list, so it is reset before the list goes away.
    // The inner block ends the host first, while the reporter is still set.
    set_error_reporter([&](std::string_view m) { reported.emplace_back(m); });
    {
        Wire w;
        w.host.mount<Widget>();
        w.host.receive("not json");
        w.host.receive(R"({"t":"ev","type":"hover","path":[2]})");
        w.host.receive(R"({"t":"ev","type":"click","path":"x"})");
    }
    set_error_reporter(nullptr);
    // The reports come from the first two messages; the click whose path is not an array adds
    // none.
    EXPECT_EQ(reported, (std::vector<std::string>{"bridge: unreadable message from the page",
                                                  "bridge: event of unknown type hover"}));
}

}  // namespace
}  // namespace tessarin::ui
