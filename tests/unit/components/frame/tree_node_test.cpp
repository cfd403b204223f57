#include "components/frame/tree_node.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tessarin::components {
namespace {

// Folders are given by name; each gets its position + 1 as id. A tree is
// written as name#id for a folder, name alone for a grouping node, children
// in braces: "Work#2{Projects#1}".
std::vector<models::Folder> folders_named(const std::vector<std::string>& names) {
    std::vector<models::Folder> out;
    for (std::size_t n = 0; n < names.size(); ++n) {
        models::Folder f;
        f.id = static_cast<std::int64_t>(n + 1);
        f.name = names[n];
        f.path = "path-" + names[n];
        out.push_back(f);
    }
    return out;
}

std::string describe(const std::vector<TreeNode>& level) {
    std::string out;
    for (const auto& node : level) {
        if (!out.empty()) out += " ";
        out += "'" + node.name + "'";
        if (node.folder) out += "#" + std::to_string(node.folder->id);
        if (!node.children.empty()) out += "{" + describe(node.children) + "}";
    }
    return out;
}

struct Case {
    std::vector<std::string> names;
    std::string tree;
    friend void PrintTo(const Case& c, std::ostream* os) {
        *os << (c.tree.empty() ? "no folders" : c.tree);
    }
};

class TreeBuilding : public ::testing::TestWithParam<Case> {};

TEST_P(TreeBuilding, ArrangesFoldersByName) {
    EXPECT_EQ(describe(build_folder_tree(folders_named(GetParam().names))), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    FlatLists, TreeBuilding,
    ::testing::Values(Case{{}, ""},
                      // A parent listed after its child fills the node the child created.
                      Case{{"Work/Projects", "Work"}, "'Work'#2{'Projects'#1}"},
                      Case{{"INBOX", "INBOX.Sent", "Archive"}, "'INBOX'#1{'Sent'#2} 'Archive'#3"},
                      Case{{"Lists/Dev"}, "'Lists'{'Dev'#1}"}, Case{{"Same", "Same"}, "'Same'#2"},
                      Case{{"a.b/c"}, "'a.b'{'c'#1}"}, Case{{"a//b"}, "'a'{''{'b'#1}}"},
                      Case{{"/a"}, "''{'a'#1}"}, Case{{""}, "''#1"},
                      Case{{"Work", "work"}, "'Work'#1 'work'#2"},
                      // Each name picks its own delimiter, so both reach the same node.
                      Case{{"A.B", "A/B"}, "'A'{'B'#2}"},
                      // No sorting and no special place for the inbox.
                      Case{{"Zeta", "INBOX", "Alpha/x", "Alpha"},
                           "'Zeta'#1 'INBOX'#2 'Alpha'#4{'x'#3}"},
                      Case{{"a/b/c", "a/b", "a/d"}, "'a'{'b'#2{'c'#1} 'd'#3}"}));

TEST(TreeBuildingCopy, NodeHoldsTheWholeFolder) {
    models::Folder f{.id = 9,
                     .name = "Work/Projects",
                     .path = "INBOX/Work/Projects",
                     .folder_type = models::FolderType::Archive,
                     .total_count = 4,
                     .unread_count = 1};
    auto tree = build_folder_tree({f});
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    EXPECT_EQ(tree[0].children[0].folder, f);
}

}  // namespace
}  // namespace tessarin::components
