/*
 * Turns a flat folder list into nested nodes in two passes, and wraps a finished tree in a shared
 * pointer with its own deleter. The first pass splits each name and files its segments in an arena
 * of drafts linked by index; the second moves finished children into their parents. Drafts hold
 * views and pointers into the caller's folders, so those must stay unchanged until the build
 * returns.
 */
#include "components/frame/tree_node.h"

#include <string_view>
#include <unordered_map>

namespace tessarin::components {

namespace {

// Judged for each name alone: "a.b/c" splits at the slash into "a.b" and "c", and a name with
// neither character stays one segment.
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
        // After a trailing delimiter this equals the name's length, which substr still accepts:
        // "a/" gives "a" and "".
        start = end + 1;
    }
}

// A node under construction; children are indices into the same arena and
// always come after their parent.
struct Draft {
    std::string_view name;
    const models::Folder* folder = nullptr;
    std::vector<std::size_t> children;
    std::unordered_map<std::string_view, std::size_t> by_name;
};

std::size_t child_named(std::vector<Draft>& arena, std::size_t parent, std::string_view name) {
    if (auto it = arena[parent].by_name.find(name); it != arena[parent].by_name.end()) {
        return it->second;
    }
    const std::size_t index = arena.size();
    // This may reallocate the arena, so the parent is looked up again by index instead of through
    // a reference held across the call.
    arena.push_back(Draft{name, nullptr, {}, {}});
    arena[parent].children.push_back(index);
    arena[parent].by_name.emplace(name, index);
    return index;
}

void dismantle(std::vector<TreeNode>& level) {
    std::vector<TreeNode> pending = std::move(level);
    while (!pending.empty()) {
        TreeNode last = std::move(pending.back());
        pending.pop_back();
        // Moving the children out first means each node dies childless; nested destructors would
        // otherwise use stack for every level.
        for (auto& child : last.children) pending.push_back(std::move(child));
        last.children.clear();
    }
}

}  // namespace

std::vector<TreeNode> build_folder_tree(const std::vector<models::Folder>& folders) {
    // Index 0 stands for the top level.
    std::vector<Draft> arena(1);
    for (const auto& folder : folders) {
        std::size_t at = 0;
        for (std::string_view segment : split(folder.name, delimiter_of(folder.name))) {
            at = child_named(arena, at, segment);
        }
        arena[at].folder = &folder;
    }
    // Children are built before their parents when walking the arena
    // backwards, so no step recurses.
    std::vector<TreeNode> built(arena.size());
    // The test runs before the decrement, so n goes from size - 1 down to 1 and skips the root.
    // For "a/b", b at 2 is finished before a at 1 takes it.
    for (std::size_t n = arena.size(); n-- > 1;) {
        Draft& draft = arena[n];
        TreeNode& node = built[n];
        node.name = std::string(draft.name);
        if (draft.folder) node.folder = *draft.folder;
        node.children.reserve(draft.children.size());
        for (std::size_t child : draft.children) node.children.push_back(std::move(built[child]));
    }
    std::vector<TreeNode> top;
    top.reserve(arena[0].children.size());
    for (std::size_t child : arena[0].children) top.push_back(std::move(built[child]));
    return top;
}

SharedFolderTree share_folder_tree(std::vector<TreeNode> tree) {
    return SharedFolderTree(new std::vector<TreeNode>(std::move(tree)),
                            [](const std::vector<TreeNode>* owned) {
                                // Casting const away is allowed because the vector was created
                                // non-const just above.
                                auto* level = const_cast<std::vector<TreeNode>*>(owned);
                                dismantle(*level);
                                delete level;
                            });
}

}  // namespace tessarin::components
