#pragma once

#include <cstdint>
#include <string>

#include "components/tree_node.h"
#include "ui/component.h"

namespace tessarin::components {

struct FolderNodeProps {
    std::string account_id;
    TreeNode node;
    std::uint8_t depth = 0;

    bool operator==(const FolderNodeProps&) const = default;
};

// One line of the folder tree and, below it, its children one level deeper.
// A folder is a link to its folder view; a grouping name is a grey heading.
class FolderNode : public ui::Component<FolderNodeProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
