#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/folder.h"

namespace tessarin::components {

// One level of a folder's name in the sidebar tree. A node may group other
// folders without being a folder itself (a parent that the server does not
// list, such as "Clients" above "Clients/Acme").
struct TreeNode {
    std::string name;
    std::optional<models::Folder> folder;
    std::vector<TreeNode> children;

    bool operator==(const TreeNode&) const = default;
};

// Arranges folders by their names: "/" separates levels when a name holds
// one, else "." when it holds one. Nodes keep the order in which they first
// appear in `folders`; a later folder of the same name replaces an earlier.
std::vector<TreeNode> build_folder_tree(const std::vector<models::Folder>& folders);

}  // namespace tessarin::components
