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
        return "/";
    }
    static std::expected<Spot, std::string> from_str(std::string_view s) {
        if (s == "/") return Spot{};
        if (s == "/other") return Spot{Kind::Other, {}};
        if (s.starts_with("/item/") && s.size() > 6)
            return Spot{Kind::Item, std::string(s.substr(6))};
        return std::unexpected("no route for '" + std::string(s) + "'");
    }
    bool operator==(const Spot&) const = default;
};

int g_item_pages_created = 0;

struct ItemProps {
    std::string id;
    bool operator==(const ItemProps&) const = default;
};

class ItemPage : public Component<ItemProps> {
public:
    ItemPage() { ++g_item_pages_created; }
    Node render() const override {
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
    host.click(host.query("#back"));
    EXPECT_EQ(page(host), "<p>other</p>");
}

TEST(Router, BackOnTheFirstLocationStays) {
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
    set_error_reporter(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"Failed to parse route no route for '/nowhere'"});
}

}  // namespace
}  // namespace tessarin::ui
