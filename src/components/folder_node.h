#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/tree_node.h"
#include "ui/component.h"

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

}  // namespace tessarin::components
