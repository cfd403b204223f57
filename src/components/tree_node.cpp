/*
 * Turns a flat list of folder names into the nested nodes of the sidebar tree. Each name is split
 * at its own delimiter and walked down from the top level, finding or adding one node per segment;
 * the last node receives the folder.
 */
#include "components/tree_node.h"

#include <string_view>

namespace tessarin::components {

namespace {

// "/" wins over ".", so "a.b/c" gives "a.b" and "c", while "a.b" alone gives "a" and "b". A name
// with neither gets "/" and stays one segment.
char delimiter_of(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return '/';
    if (name.find('.') != std::string_view::npos) return '.';
    return '/';
}

// Keeps empty segments: "a//b" has three, "" has one.
std::vector<std::string_view> split(std::string_view name, char delimiter) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find(delimiter, start);
        if (end == std::string_view::npos) {
            segments.push_back(name.substr(start));
            return segments;
        }
        segments.push_back(name.substr(start, end - start));
        start = end + 1;
    }
}

// The reference holds only until the next node is added to the same `level`, as growing the vector
// may move its nodes.
TreeNode& child_named(std::vector<TreeNode>& level, std::string_view name) {
    for (auto& node : level) {
        if (node.name == name) return node;
    }
    level.push_back(TreeNode{std::string(name), std::nullopt, {}});
    return level.back();
}

}  // namespace

std::vector<TreeNode> build_folder_tree(const std::vector<models::Folder>& folders) {
    std::vector<TreeNode> top;
    for (const auto& folder : folders) {
        auto segments = split(folder.name, delimiter_of(folder.name));
        std::vector<TreeNode>* level = &top;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            TreeNode& node = child_named(*level, segments[i]);
            if (i + 1 == segments.size()) {
                // Only the folder is set, so children survive: "Clients/Acme" followed by
                // "Clients" fills in the grouping node made by the first.
                node.folder = folder;
            } else {
                level = &node.children;
            }
        }
    }
    return top;
}

}  // namespace tessarin::components
