#pragma once

#include <memory>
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
// Takes time linear in the total length of the names, whatever their depth.
std::vector<TreeNode> build_folder_tree(const std::vector<models::Folder>& folders);

// A built tree held once and shared by every node drawn from it (through
// aliasing pointers), so that no node copies its subtree. Its last owner
// takes it apart without recursion, however deep it is.
using SharedFolderTree = std::shared_ptr<const std::vector<TreeNode>>;
SharedFolderTree share_folder_tree(std::vector<TreeNode> tree);

}  // namespace tessarin::components
