#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/engine/dom_ops.h"

namespace tessarin::ui {
namespace {

// Reads the subtrees back as one line: each node with the attributes,
// properties and listeners that belong to it alone.
std::string dump(Subtrees::Range nodes) {
    std::string out;
    for (const auto n : nodes) {
        if (n.kind() == Subtrees::Kind::Text) {
            out += "\"" + std::string(n.text()) + "\"#" + std::to_string(n.id()) + " ";
            continue;
        }
        if (n.kind() == Subtrees::Kind::Raw) {
            out += "raw(" + std::string(n.text()) + ")#" + std::to_string(n.id()) + " ";
            continue;
        }
        out += "<" + std::string(n.tag()) + "#" + std::to_string(n.id()) + (n.svg() ? " svg" : "");
        for (std::size_t k = 0; k < n.attr_count(); ++k) {
            out += " " + std::string(n.attr_name(k)) + "=" + std::string(n.attr_value(k));
        }
        for (const auto& p : n.props()) out += " ." + p.name;
        out += " l" + std::to_string(n.listeners().size()) + "> " + dump(n.children()) + "</> ";
    }
    return out;
}

TEST(Subtrees, EachNodeKeepsItsOwnAttributesChildrenAndSiblings) {
    Subtrees s;
    s.open(2, "div", false);
    s.attr("class", "row");
    s.attr("data-id", "7");
    s.listener({EventType::Click, {}});
    s.open(3, "input", false);  // the first child: its parent's share ends here
    s.attr("type", "checkbox");
    s.prop({"checked", true});
    s.close();
    s.open(4, "span", false);  // no attributes, between two that have them
    s.text(5, "hello");
    s.close();
    s.raw(6, "<b>x</b>");
    s.open(7, "svg", true);
    s.attr("viewBox", "0 0 1 1");
    s.close();
    s.close();
    s.text(8, "");  // a second root, empty text
    s.open(9, "p", false);
    s.close();

    EXPECT_EQ(s.root_count(), 3u);
    EXPECT_EQ(s.node_count(), 8u);
    EXPECT_EQ(dump(s.roots()),
              "<div#2 class=row data-id=7 l1> "
              "<input#3 type=checkbox .checked l0> </> "
              "<span#4 l0> \"hello\"#5 </> "
              "raw(<b>x</b>)#6 "
              "<svg#7 svg viewBox=0 0 1 1 l0> </> "
              "</> "
              "\"\"#8 <p#9 l0> </> ");
}

// A large Subtrees leaves its buffers to the next: what was written before
// they are taken over, and all written after, reads back unchanged.
TEST(Subtrees, WrittenIntoTheBuffersOfAnEarlierOne) {
    auto write = [](Subtrees& s, const std::string& cls) {
        s.open(2, "ul", false);
        s.attr("class", cls);
        s.open(3, "li", false);
        s.prop({"value", std::string("first row")});
        s.listener({EventType::Click, {}});
        s.text(4, "one");
        s.close();
        s.reserve_more_like_these(50000);
        for (std::uint32_t id = 5; id < 20000; id += 2) {
            s.open(id, "li", false);
            s.attr("data-id", std::to_string(id));
            s.text(id + 1, "row " + std::to_string(id));
            s.close();
        }
        s.close();
    };
    const std::string first = "<li#3 .value l1> \"one\"#4 </> <li#5 data-id=5 l0> \"row 5\"#6 </> ";
    const std::string last = "<li#19999 data-id=19999 l0> \"row 19999\"#20000 </> </> ";
    auto check = [&](const Subtrees& s, const std::string& cls) {
        const std::string all = dump(s.roots());
        EXPECT_TRUE(all.starts_with("<ul#2 class=" + cls + " l0> <li#3")) << all.substr(0, 100);
        EXPECT_NE(all.find(first), std::string::npos);
        EXPECT_TRUE(all.ends_with(last)) << all.substr(all.size() - 100);
    };
    {
        Subtrees large;
        write(large, "something else");
        check(large, "something else");
    }
    Subtrees again;
    write(again, "list");
    check(again, "list");

    // Assigned over, it gives up its buffers and holds what it was given.
    Subtrees small;
    small.text(9, "x");
    again = std::move(small);
    EXPECT_EQ(dump(again.roots()), "\"x\"#9 ");
    Subtrees other;
    write(other, "other list");
    check(other, "other list");
}

}  // namespace
}  // namespace tessarin::ui
