#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/dom_ops.h"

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

}  // namespace
}  // namespace tessarin::ui
