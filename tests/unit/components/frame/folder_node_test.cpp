/*
 * Draws single tree nodes through a router and compares the resulting elements with the expected
 * links, headings, icons, counts and indentation. A test makes a node by hand or with
 * build_folder_tree and hands it to Mounted, which stores the props in g_props before it mounts
 * the router. The router's render function reads them from there, so the props must be set first,
 * and a later Mounted replaces what an earlier one would draw again.
 */
#include "components/frame/folder_node.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "components/frame/tree_node.h"
#include "routes/route.h"
#include "support/ui/test_host.h"
#include "ui/engine/router.h"

namespace tessarin::components {
namespace {

using models::Folder;
using models::FolderType;

// The router supplies the navigation that folder links need; its only level
// is the node under test.
FolderNodeProps g_props;
ui::Node render_node(const routes::Route&, std::size_t level) {
    return level == 0 ? ui::component<FolderNode>(g_props) : ui::none();
}

struct Mounted {
    // The host already exists when this body runs, but nothing is drawn until mount, which is why
    // the props can still be stored here.
    explicit Mounted(FolderNodeProps props) {
        g_props = std::move(props);
        host.mount<ui::Router<routes::Route>>({.render = &render_node});
    }
    ui::TestHost host;
};

// The props hold a node by shared const pointer, so the node is moved to the heap together with
// its children.
std::shared_ptr<const TreeNode> shared(TreeNode node) {
    return std::make_shared<const TreeNode>(std::move(node));
}

// The path is the same for every folder because links are built from the id and lines from the
// name.
Folder folder(std::int64_t id, std::string name, FolderType type, int total, int unread) {
    return {.id = id,
            .name = std::move(name),
            .path = "p",
            .folder_type = type,
            .total_count = total,
            .unread_count = unread};
}

TEST(FolderNode, FolderIsALinkToItsFolderView) {
    // The space in the account id shows that the link escapes it: "a 1" becomes "a%201".
    Mounted m({.account_id = "a 1",
               .node = shared({.name = "Projects",
                               .folder = folder(42, "Work/Projects", FolderType::Custom, 5, 2)}),
               .depth = 1});
    auto* link = m.host.query("a");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->attr("href"), "/account/a%201/folder/42");
    EXPECT_EQ(link->attr("class"),
              "flex items-center justify-between py-1.5 pr-3 text-sm rounded hover:bg-gray-100 "
              "transition-colors text-gray-700");
    // Depth 1 gives 12 + 1 * 16 = 28 px. The second term of min() takes over in a narrow sidebar
    // and keeps 7rem free for the name.
    EXPECT_EQ(link->attr("style"), "padding-left: min(28px, 100% - 7rem)");
    EXPECT_EQ(m.host.query("a span")->attr("class"), "flex items-center gap-2 truncate");
    // The line shows the last segment only.
    EXPECT_EQ(m.host.query("a span span")->text(), "Projects");
}

// The name is bold when there is unread mail, the counts appear when the total is above zero, and
// the badge needs both.
struct LineCase {
    int total;
    int unread;
    bool bold;
    bool count_span;
    std::string badge;  // empty: none
    // Lets a failing case print its two numbers instead of its raw bytes.
    friend void PrintTo(const LineCase& c, std::ostream* os) {
        *os << "total " << c.total << " unread " << c.unread;
    }
};

class FolderLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FolderLine, BoldNameAndCountsFollowTheFolder) {
    const auto& c = GetParam();
    Mounted m(
        {.account_id = "a",
         .node = shared(
             {.name = "Box", .folder = folder(1, "Box", FolderType::Custom, c.total, c.unread)})});
    auto* name = m.host.find_text("Box");
    ASSERT_NE(name, nullptr);
    // A name that is not bold still carries a class attribute, but an empty one.
    EXPECT_EQ(name->attr("class"), c.bold ? "font-semibold" : "");
    auto* counts = m.host.query("span.flex.items-center.gap-1.text-xs");
    // Presence is compared first, so a case that expects no counts can end at the next line
    // without touching null.
    ASSERT_EQ(counts != nullptr, c.count_span);
    if (!counts) return;
    EXPECT_EQ(counts->attr("class"), "flex items-center gap-1 text-xs");
    auto* badge = m.host.query("[data-part=unread-count]");
    ASSERT_EQ(badge != nullptr, !c.badge.empty());
    if (!badge) return;
    EXPECT_EQ(badge->attr("class"),
              "bg-blue-100 text-blue-700 px-1.5 py-0.5 rounded-full font-medium");
    EXPECT_EQ(badge->text(), c.badge);
}

// The second case separates the two rules: with a total of 0 and 2 unread the name is bold, yet no
// counts and no badge are drawn.
INSTANTIATE_TEST_SUITE_P(Counts, FolderLine,
                         ::testing::Values(LineCase{0, 0, false, false, ""},
                                           LineCase{0, 2, true, false, ""},
                                           LineCase{5, 0, false, true, ""},
                                           LineCase{130, 12, true, true, "12"}));

TEST(FolderNode, IconFollowsTheFolderType) {
    const std::vector<std::pair<FolderType, std::string>> icons = {
        {FolderType::Inbox, "fa-solid fa-inbox"},
        {FolderType::Sent, "fa-solid fa-paper-plane"},
        {FolderType::Drafts, "fa-solid fa-file-pen"},
        {FolderType::Trash, "fa-solid fa-trash-can"},
        {FolderType::Junk, "fa-solid fa-shield-halved"},
        {FolderType::Archive, "fa-solid fa-box-archive"},
        {FolderType::Custom, "fa-solid fa-folder"},
    };
    for (const auto& [type, icon] : icons) {
        // Each type gets a host of its own, gone before the next one replaces the shared props.
        Mounted m({.account_id = "a",
                   .node = shared({.name = "F", .folder = folder(1, "F", type, 0, 0)})});
        auto* i = m.host.query("i");
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->attr("class"), icon + " w-4 text-center text-gray-400 text-xs");
    }
}

TEST(FolderNode, GroupingNameIsAPlainHeadingAboveItsChildren) {
    // Lists/Dev where "Lists" is no folder: a grey heading, then the link one
    // level deeper.
    auto tree = build_folder_tree({folder(3, "Lists/Dev", FolderType::Custom, 1, 0)});
    // Passing tree.at(0) copies the "Lists" node with its child, so the tree itself stays intact.
    Mounted m({.account_id = "a", .node = shared(tree.at(0)), .depth = 0});

    auto* heading = m.host.query("div.text-gray-500");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->attr("class"), "flex items-center gap-2 py-1.5 pr-3 text-sm text-gray-500");
    EXPECT_EQ(heading->attr("style"), "padding-left: min(12px, 100% - 7rem)");
    // The heading holds no link, not even the child's: children are drawn after it, not inside it.
    EXPECT_EQ(heading->outer_html().find("<a"), std::string::npos);
    ASSERT_EQ(heading->children().size(), 2u);
    EXPECT_EQ(heading->children()[0]->text(), "📂");
    EXPECT_EQ(heading->children()[1]->text(), "Lists");

    auto links = m.host.query_all("a");
    ASSERT_EQ(links.size(), 1u);
    // The child is one level below depth 0, so 12 + 16 = 28 px.
    EXPECT_EQ(links[0]->attr("style"), "padding-left: min(28px, 100% - 7rem)");
    EXPECT_EQ(links[0]->attr("href"), "/account/a/folder/3");
}

TEST(FolderNode, IndentationGrowsBySixteenPerLevel) {
    // One folder makes four lines: a, b and c are grouping names and d is the link.
    auto tree = build_folder_tree({folder(1, "a/b/c/d", FolderType::Custom, 0, 0)});
    Mounted m({.account_id = "a", .node = shared(tree.at(0))});
    // Headings and links both carry a style, so this finds every line in document order, from 12
    // px at depth 0 to 12 + 3 * 16 = 60 px at depth 3.
    auto lines = m.host.query_all("[style]");
    std::vector<std::string> styles;
    for (auto* l : lines) styles.push_back(*l->attr("style"));
    EXPECT_EQ(styles,
              (std::vector<std::string>{
                  "padding-left: min(12px, 100% - 7rem)", "padding-left: min(28px, 100% - 7rem)",
                  "padding-left: min(44px, 100% - 7rem)", "padding-left: min(60px, 100% - 7rem)"}));
}

}  // namespace
}  // namespace tessarin::components
