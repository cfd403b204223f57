/*
 * Drives the router through a test host with a small route type whose to_string() and from_str()
 * turn routes into locations and back. The router asks a render function for each level: level 0
 * gives a frame with links and an outlet, level 1 the page shown in that outlet, and other levels
 * an empty node. Clicks on links and buttons then move through the history while the tests read
 * the main element. The last test uses pages that can hold a navigation; it shares their state
 * through globals, which it resets before it mounts.
 */
#include "ui/engine/router.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/errors.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

// A route type of three screens: "/", "/item/:id", "/other".
struct Spot {
    enum class Kind { Home, Item, Other } kind = Kind::Home;
    std::string id;

    std::string to_string() const {
        switch (kind) {
            case Kind::Home:
                return "/";
            case Kind::Item:
                return "/item/" + id;
            case Kind::Other:
                return "/other";
        }
        // Reached only by a value outside the enumerators; it gives such a value the home path.
        return "/";
    }
    static std::expected<Spot, std::string> from_str(std::string_view s) {
        if (s == "/") return Spot{};
        if (s == "/other") return Spot{Kind::Other, {}};
        // The prefix has six characters, so "/item/" alone has no id and ends in the error below,
        // while "/item/9" gives the id "9".
        if (s.starts_with("/item/") && s.size() > 6)
            return Spot{Kind::Item, std::string(s.substr(6))};
        return std::unexpected("no route for '" + std::string(s) + "'");
    }
    bool operator==(const Spot&) const = default;
};

// Counts constructions, which tells a page that was given new props from one that was built again.
int g_item_pages_created = 0;

struct ItemProps {
    std::string id;
    bool operator==(const ItemProps&) const = default;
};

class ItemPage : public Component<ItemProps> {
public:
    ItemPage() { ++g_item_pages_created; }
    Node render() const override {
        // Both handlers capture the navigator by value, since they run after this render's local
        // is gone.
        auto nav = use_context<Navigator<Spot>>();
        return div({cls("item")}, "item " + props().id,
                   button({id("go-other"), on_click([nav] {
                               nav.push({Spot::Kind::Other, {}});
                           })},
                          "other"),
                   button({id("back"), on_click([nav] { nav.back(); })}, "back"));
    }
};

class Frame : public Component<> {
public:
    Node render() const override {
        return div(link_to(Spot{Spot::Kind::Item, "1"}, {cls("to-1")}, "one"),
                   link_to(Spot{Spot::Kind::Item, "2"}, {cls("to-2")}, "two"),
                   main_(outlet<Spot>()));
    }
};

Node render_spot(const Spot& s, std::size_t level) {
    if (level == 0) return component<Frame>();
    if (level != 1) return {};
    switch (s.kind) {
        case Spot::Kind::Home:
            return p("home");
        case Spot::Kind::Item:
            return component<ItemPage>({s.id});
        case Spot::Kind::Other:
            return p("other");
    }
    return {};
}

// Gives only what the outlet shows, so the frame's links stay out of the comparisons.
std::string page(TestHost& host) { return host.query("main")->inner_html(); }

TEST(Router, LinksPushAndBackReturns) {
    g_item_pages_created = 0;
    TestHost host;
    host.mount<Router<Spot>>({&render_spot});
    EXPECT_EQ(page(host), "<p>home</p>");

    MemNode* link = host.query("a.to-1");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->attr("href"), "/item/1");
    EXPECT_TRUE(link->has_attr("data-tessarin-link"));
    // The router takes the click itself, so the browser's own action of loading the href has to be
    // prevented.
    EXPECT_TRUE(host.click(link).default_prevented);
    EXPECT_EQ(page(host),
              "<div class=\"item\">item 1<button id=\"go-other\">other</button>"
              "<button id=\"back\">back</button></div>");

    // Same page type with another parameter: same instance, new props.
    host.click(host.query("a.to-2"));
    EXPECT_EQ(host.query(".item")->children()[0]->text(), "item 2");
    EXPECT_EQ(g_item_pages_created, 1);

    host.click(host.query("#go-other"));  // navigation from a handler
    EXPECT_EQ(page(host), "<p>other</p>");

    host.click(host.query("a.to-1"));  // a new page: "other" came between
    EXPECT_EQ(g_item_pages_created, 2);
    // The history is now /, /item/1, /item/2, /other, /item/1, so one step back lands on /other.
    host.click(host.query("#back"));
    EXPECT_EQ(page(host), "<p>other</p>");
}

TEST(Router, BackOnTheFirstLocationStays) {
    // The host starts at this path, so the history holds no earlier location to go back to.
    TestHost host("/item/9");
    host.mount<Router<Spot>>({&render_spot});
    host.click(host.query("#back"));
    EXPECT_EQ(host.query(".item")->children()[0]->text(), "item 9");
}

TEST(Router, AnUnreadableLocationIsReportedAndHomeIsUsed) {
    std::vector<std::string> reported;
    set_error_reporter([&](std::string_view m) { reported.emplace_back(m); });
    {
        TestHost host("/nowhere");
        host.mount<Router<Spot>>({&render_spot});
        EXPECT_EQ(page(host), "<p>home</p>");
    }
    // The reporter refers to the local vector and would stay installed after the test, so it is
    // removed while the vector still exists. The inner scope has destroyed the host by then.
    set_error_reporter(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"Failed to parse route no route for '/nowhere'"});
}

// An item page that, while `g_unsaved`, holds every way out and notes the
// asking.
bool g_unsaved = false;
int g_asked = 0;
Navigator<Spot> g_held_nav;

class HeldPage : public Component<ItemProps> {
public:
    Node render() const override {
        return div({cls("held")}, "held " + props().id,
                   button({id("back"), on_click([this] { nav_.back(); })}, "back"));
    }

    // Assigns the global first and then initialises the member from it, so the test reaches the
    // navigator too. It has to stay declared before `hold_`, whose initialiser uses it, because
    // members are initialised in the order of their declaration.
    Navigator<Spot> nav_ = g_held_nav = use_context<Navigator<Spot>>();
    // The first function says whether leaving must wait, and the second is called when a
    // navigation is held back. As a member, the hold lasts as long as the page does.
    Navigator<Spot>::LeaveHold hold_ =
        nav_.hold_leaving([] { return g_unsaved; }, [] { ++g_asked; });
};

class HeldFrame : public Component<> {
public:
    Node render() const override {
        return div(link_to(Spot{Spot::Kind::Item, "1"}, {cls("to-1")}, "one"),
                   link_to(Spot{Spot::Kind::Item, "2"}, {cls("to-2")}, "two"),
                   link_to(Spot{Spot::Kind::Other, {}}, {cls("to-other")}, "other"),
                   main_(outlet<Spot>()));
    }
};

Node render_held(const Spot& s, std::size_t level) {
    if (level == 0) return component<HeldFrame>();
    if (level != 1) return {};
    if (s.kind == Spot::Kind::Item) return component<HeldPage>({s.id});
    return p(s.kind == Spot::Kind::Home ? "home" : "other");
}

TEST(Router, AHeldPageIsLeftOnlyWhenItLetsTheNavigationGoOn) {
    g_unsaved = false;
    g_asked = 0;
    TestHost host;
    host.mount<Router<Spot>>({&render_held});
    // Reads the global at each call, because every newly built page assigns it again.
    auto nav = [] { return g_held_nav; };
    host.click(host.query("a.to-1"));
    host.click(host.query("a.to-other"));  // nothing to lose: no question
    EXPECT_EQ(page(host), "<p>other</p>");
    EXPECT_EQ(g_asked, 0);

    host.click(host.query("a.to-1"));
    g_unsaved = true;
    host.click(host.query("a.to-1"));  // the same route is no leaving
    EXPECT_EQ(g_asked, 0);
    // Another id makes another route, so this counts as leaving although the page type is the
    // same.
    host.click(host.query("a.to-2"));
    host.click(host.query("a.to-other"));  // the latest wish is the one kept
    EXPECT_EQ(g_asked, 2);
    EXPECT_TRUE(nav().holding());
    EXPECT_EQ(host.query(".held")->children()[0]->text(), "held 1");
    nav().stay();
    EXPECT_FALSE(nav().holding());
    // stay() dropped the kept navigation, so there is nothing to go on with and the call returns
    // false.
    EXPECT_FALSE(nav().go_on());
    EXPECT_EQ(host.query(".held")->children()[0]->text(), "held 1");

    host.click(host.query("a.to-other"));
    // g_unsaved is still true, so go_on() carries out the kept navigation without asking the page
    // again.
    EXPECT_TRUE(nav().go_on());
    // go_on() is called directly and not through a click on the host, so the render it causes has
    // to be settled here.
    host.settle();
    EXPECT_EQ(page(host), "<p>other</p>");

    // Back is held alike and goes back when let go on; the hold ends with
    // its page, so leaving "other" asks nothing.
    host.click(host.query("a.to-2"));
    host.click(host.query("#back"));
    EXPECT_EQ(host.query(".held")->children()[0]->text(), "held 2");
    EXPECT_TRUE(nav().go_on());
    host.settle();
    EXPECT_EQ(page(host), "<p>other</p>");
    // Compared with its own earlier value, since the held clicks above have already raised the
    // count.
    const int asked = g_asked;
    host.click(host.query("a.to-1"));
    EXPECT_EQ(g_asked, asked);
    g_unsaved = false;
}

}  // namespace
}  // namespace tessarin::ui
