/*
 * Checks the exact HTML that node trees turn into, both in the test host's in-memory page and in
 * the whole document that the string host writes. The exact cases go through one component that
 * returns whatever tree a static pointer names. The string host tests run on a manual executor:
 * the host hands its wait function a done() predicate, and that function drives the executor until
 * the predicate holds or a limit is reached. One page waits for an answer from another thread, the
 * other for a timer in virtual time.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "async/manual_executor.h"
#include "async/sleep.h"
#include "support/ui/test_host.h"
#include "ui/engine/html.h"
#include "ui/engine/server_data.h"
#include "ui/hosts/string_host.h"

namespace tessarin::ui {
namespace {

struct MarkupCase {
    const char* name;
    Node node;
    std::string html;
};

// Renders the tree that `node` points at. mount<Static>() passes no props, so the tree comes in
// through the static pointer, which has to be set before the mount and has to point at a live node
// for as long as the host may render.
class Static : public Component<> {
public:
    Node render() const override { return *node; }
    static inline const Node* node = nullptr;
};

std::string render_once(const Node& n) {
    Static::node = &n;
    TestHost host;
    host.mount<Static>();
    return host.html();
}

TEST(Markup, IsWrittenExactly) {
    const std::vector<MarkupCase> cases{
        {"text is escaped", span("<b>&amp;\"'</b>"),
         "<span>&lt;b&gt;&amp;amp;\"'&lt;/b&gt;</span>"},
        {"attribute values are escaped", div({title("a\"b<c>&d")}),
         "<div title=\"a&quot;b&lt;c&gt;&amp;d\"></div>"},
        {"class and style byte for byte",
         div({cls("  flex  h-screen bg-blue-50/30 "), style("width: 312.5px; min-width: 180px;")}),
         "<div class=\"  flex  h-screen bg-blue-50/30 \" style=\"width: 312.5px; min-width: "
         "180px;\"></div>"},
        {"boolean attributes", div(button({disabled(true)}), button({disabled(false)})),
         "<div><button disabled=\"\"></button><button></button></div>"},
        {"repeated attribute keeps the last value", div({cls("a"), cls("b")}),
         "<div class=\"b\"></div>"},
        {"raw html is inserted unchanged", div(raw_html("<p class=x>1 &amp; 2</p>")),
         "<div><p class=x>1 &amp; 2</p></div>"},
        {"void elements", div(input({type("text")}), br()), "<div><input type=\"text\"><br></div>"},
        {"fragments flatten", div(fragment("a", fragment(b("b"), "c"))), "<div>a<b>b</b>c</div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_once(c.node), c.html) << c.name;
}

TEST(Markup, SvgChildrenInheritTheNamespace) {
    Node n = div(svg({attr("viewBox", "0 0 10 10")}, g(path({attr("d", "M0 0")}))), span("x"));
    Static::node = &n;
    TestHost host;
    host.mount<Static>();
    EXPECT_TRUE(host.query("svg")->svg());
    EXPECT_TRUE(host.query("path")->svg());
    // The span follows the svg element as a sibling, so the namespace has to end with the svg
    // subtree.
    EXPECT_FALSE(host.query("span")->svg());
    EXPECT_EQ(host.query("svg")->attr("viewBox"), "0 0 10 10");
}

// --- the string host -------------------------------------------------------

struct Slow {
    CallbackAwaiter<std::string> fetch() {
        // The answer comes from a detached thread, outside the executor. The thread takes its own
        // copy of `done`, since it may still be running after this function has returned.
        return await_callback<std::string>([](std::function<void(std::string)> done) {
            std::thread([done] { done("2 accounts"); }).detach();
        });
    }
};

class Accounts : public Component<> {
public:
    Node render() const override { return p(data_.value()); }

private:
    // The second function turns the value into bytes for the page. Here they are the characters
    // themselves, and the script element carries them in base64: "2 accounts" becomes
    // MiBhY2NvdW50cw==.
    ServerData<std::string> data_ = use_server_data(
        []() -> Task<std::string> { co_return co_await Slow{}.fetch(); },
        [](const std::string& v) { return std::vector<std::uint8_t>(v.begin(), v.end()); });
};

class Page : public Component<> {
public:
    Node render() const override {
        return fragment(
            stylesheet("/assets/tailwind.css"), stylesheet("/assets/main.css"),
            stylesheet("https://cdn.example/ajax/libs/font-awesome/6.5.1/css/all.min.css"),
            div({cls("app")}, start_path(), component<Accounts>()));
    }
};

TEST(StringHost, WritesTheWholePageOnceTheDataHasArrived) {
    async::ManualExecutor executor;
    StringHost host(executor, [&](const std::function<bool()>& done) {
        executor.run_until(done, std::chrono::seconds(5));
    });
    // The stylesheets that Page renders beside its div come out in the head, in render order,
    // while start_path() gives the path passed to render().
    EXPECT_EQ(
        host.render<Page>("/settings"),
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<link rel=\"stylesheet\" href=\"/assets/tailwind.css\">"
        "<link rel=\"stylesheet\" href=\"/assets/main.css\">"
        "<link rel=\"stylesheet\" "
        "href=\"https://cdn.example/ajax/libs/font-awesome/6.5.1/css/all.min.css\">"
        "</head><body><div id=\"main\"><div class=\"app\">/settings<p>2 accounts</p></div></div>"
        "<script id=\"tessarin-server-data\" "
        "type=\"application/json\">[\"MiBhY2NvdW50cw==\"]</script>"
        "</body></html>");
}

// A component's own load task (not server data) that answers after the
// other fetches: the page waits for it while it holds a RenderHold.
class LateMessage : public Component<> {
public:
    void mounted() override {
        spawn([this] { return load(); });
    }
    Node render() const override { return p(text_.get()); }

private:
    Task<void> load() const {
        // A local of the coroutine, so it lives across the sleep and is released only after the
        // text is set. Released before that, the page could be written while it still says
        // "loading".
        RenderHold loading(this);
        co_await async::sleep_for(std::chrono::milliseconds(300));
        text_.set("the message");
    }
    Signal<std::string> text_{"loading"};
};

TEST(StringHost, WaitsForALoadThatAComponentHolds) {
    async::ManualExecutor executor;
    StringHost host(executor, [&](const std::function<bool()>& done) {
        // Virtual time moves only while the page is not done.
        for (int i = 0; i < 10 && !done(); ++i) {
            // Running to idle first lets the load reach its sleep before the clock moves. The 300
            // ms then take three advances of 100 ms, and the limit of ten rounds ends the wait
            // even if done() never holds.
            executor.run_until_idle();
            if (!done()) executor.advance(std::chrono::milliseconds(100));
        }
    });
    const std::string page = host.render_node("/", component<LateMessage>());
    EXPECT_NE(page.find("<p>the message</p>"), std::string::npos) << page;
}

TEST(Markup, HeadElementsLeaveWithTheirComponent) {
    struct Styled : Component<> {
        Node render() const override { return fragment(stylesheet("/a.css"), span("x")); }
    };
    TestHost host;
    host.mount_node(div(component<Styled>()));
    EXPECT_EQ(host.dom().head().inner_html(), "<link rel=\"stylesheet\" href=\"/a.css\">");
    EXPECT_EQ(host.html(), "<div><span>x</span></div>");
    // Mounting an empty node replaces the tree, so the component goes away and its link has to
    // leave the head with it.
    host.mount_node(none());
    EXPECT_EQ(host.dom().head().inner_html(), "");
}

}  // namespace
}  // namespace tessarin::ui
