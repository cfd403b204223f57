#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/frame/tree_node.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct FolderNodeProps {
    std::string account_id;
    // Points into a tree shared by all its nodes (see share_folder_tree).
    std::shared_ptr<const TreeNode> node;
    std::uint8_t depth = 0;

    bool operator==(const FolderNodeProps&) const = default;
};

// One line of the folder tree and, below it, its children one level deeper.
// A folder is a link to its folder view; a grouping name is a grey heading.
// Below kNestedFolderDepth levels a node draws its whole subtree itself as
// plain lines, so that no input nests components without bound.
inline constexpr std::uint8_t kNestedFolderDepth = 64;

class FolderNode : public ui::Component<FolderNodeProps> {
public:
    ui::Node render() const override;
};

// One drawn line of a folder tree: a node and its depth.
struct FolderLine {
    const TreeNode* node = nullptr;
    std::size_t depth = 0;
    bool operator==(const FolderLine&) const = default;
};

// Every line of the nodes `top` and their subtrees in the order FolderNode
// draws them, `depth` being the depth of the nodes of `top`. Points into
// `top`. Walks with a stack of its own, however deep the tree is.
std::vector<FolderLine> folder_lines(std::span<const TreeNode> top, std::size_t depth = 0);

// The line FolderNode draws for `node` at `depth`: a link to the folder's
// view, or the grey heading of a grouping name.
ui::Node folder_tree_line(const std::string& account_id, const TreeNode& node, std::size_t depth);

}  // namespace tessarin::components
