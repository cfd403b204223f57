// Folder lists far beyond real ones: a path thousands of levels deep and
// tens of thousands of folders on one level are drawn whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/frame/folder_node.h"
#include "components/frame/tree_node.h"
#include "routes/route.h"
#include "support/ui/test_host.h"
#include "ui/engine/router.h"

namespace tessarin::components {
namespace {

FolderNodeProps g_props;
ui::Node render_node(const routes::Route&, std::size_t level) {
    return level == 0 ? ui::component<FolderNode>(g_props) : ui::none();
}

models::Folder folder(std::int64_t id, std::string name) {
    return {.id = id, .name = std::move(name), .path = "p", .total_count = 1};
}

std::string deep_name(std::size_t levels) {
    std::string name = "a";
    for (std::size_t n = 1; n < levels; ++n) name += "/a";
    return name;
}

TEST(FolderScale, ATenThousandLevelPathIsDrawnWithTheDeepestIndentationKept) {
    auto tree = share_folder_tree(build_folder_tree({folder(7, deep_name(10000))}));
    ASSERT_EQ(tree->size(), 1u);
    g_props = {.account_id = "a", .node = std::shared_ptr<const TreeNode>(tree, &tree->at(0))};
    tree.reset();  // the drawn nodes keep it alive
    {
        ui::TestHost host;
        host.mount<ui::Router<routes::Route>>({.render = &render_node});
        auto lines = host.query_all("[style]");
        ASSERT_EQ(lines.size(), 10000u);
        EXPECT_EQ(lines.front()->attr("style"), "padding-left: min(12px, 100% - 7rem)");
        EXPECT_EQ(lines[255]->attr("style"), "padding-left: min(4092px, 100% - 7rem)");
        EXPECT_EQ(lines.back()->attr("style"), "padding-left: min(4092px, 100% - 7rem)");
        // Only the last level is the folder; the rest are grouping names.
        EXPECT_EQ(host.query_all("a").size(), 1u);
        EXPECT_EQ(host.query("a")->attr("href"), "/account/a/folder/7");
    }
    // The last owner takes the tree apart without recursing into it.
    g_props = {};
}

TEST(FolderScale, TwentyThousandSiblingsKeepTheirOrderAndReplaceDuplicates) {
    std::vector<models::Folder> folders;
    for (int n = 0; n < 20000; ++n) folders.push_back(folder(n + 1, "Top/F" + std::to_string(n)));
    folders.push_back(folder(99999, "Top/F123"));
    auto tree = build_folder_tree(folders);
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 20000u);
    EXPECT_EQ(tree[0].children[19999].name, "F19999");
    EXPECT_EQ(tree[0].children[123].folder->id, 99999);

    auto shared = share_folder_tree(std::move(tree));
    g_props = {.account_id = "a", .node = std::shared_ptr<const TreeNode>(shared, &shared->at(0))};
    ui::TestHost host;
    host.mount<ui::Router<routes::Route>>({.render = &render_node});
    EXPECT_EQ(host.query_all("a").size(), 20000u);
}

}  // namespace
}  // namespace tessarin::components
