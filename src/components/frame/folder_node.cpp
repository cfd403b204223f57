#include "components/frame/folder_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/common/folder_icon.h"
#include "routes/route.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

namespace {

using namespace tessarin::ui;
using routes::Route;

// Deeper than 255 levels the lines keep the deepest indentation rather than
// wrapping back to the left edge. However deep, the indentation leaves the
// line room for its icon, a few letters of the name and its count: past
// that, deeper levels line up with each other.
std::string indentation(std::size_t depth) {
    const auto pixels = 12 + 16 * std::min<std::size_t>(depth, UINT8_MAX);
    return fmt::format("padding-left: min({}px, 100% - 7rem)", pixels);
}

// A name cut to its line's width ends in an ellipsis (the stylesheet's
// folder-name rule) and reads in its own direction, so that a right-to-left
// one too shows its beginning.
Node name_span(std::optional<std::string> classes, const std::string& name) {
    std::vector<Item> items;
    if (classes) items.push_back(cls(std::move(*classes)));
    items.push_back(data("part", "folder-name"));
    items.push_back(attr("dir", "auto"));
    return span(std::move(items), name);
}

Node folder_line(const std::string& account_id, const TreeNode& node, std::size_t depth) {
    const models::Folder& folder = *node.folder;
    std::optional<Node> counts;
    if (folder.total_count > 0) {
        std::optional<Node> badge;
        if (folder.unread_count > 0) {
            badge = span({cls("bg-blue-100 text-blue-700 px-1.5 py-0.5 rounded-full font-medium"),
                          data("part", "unread-count")},
                         fmt::format("{}", folder.unread_count));
        }
        counts = span({cls("flex items-center gap-1 text-xs")}, std::move(badge));
    }
    return link_to(
        Route(Route::FolderView{account_id, fmt::format("{}", folder.id)}),
        {cls("flex items-center justify-between py-1.5 pr-3 text-sm rounded hover:bg-gray-100 "
             "transition-colors text-gray-700"),
         style(indentation(depth)), title(node.name),
         // The pointer opens the folder without taking the focus to the
         // link: the keyboard stays with the list (Tab still reaches it).
         on_mousedown([] {}, {.prevent_default = true})},
        span({cls("flex items-center gap-2 truncate")},
             i({cls(fmt::format("{} w-4 text-center text-gray-400 text-xs",
                                folder_icon_class(folder.folder_type)))}),
             name_span(std::string(folder.unread_count > 0 ? "font-semibold" : ""), node.name)),
        std::move(counts));
}

Node group_line(const TreeNode& node, std::size_t depth) {
    return div({cls("flex items-center gap-2 py-1.5 pr-3 text-sm text-gray-500"),
                style(indentation(depth)), title(node.name)},
               span("📂"), name_span(std::nullopt, node.name));
}

}  // namespace

std::vector<FolderLine> folder_lines(std::span<const TreeNode> top, std::size_t depth) {
    std::vector<FolderLine> lines;
    std::vector<FolderLine> pending;
    for (auto node = top.rbegin(); node != top.rend(); ++node) pending.push_back({&*node, depth});
    while (!pending.empty()) {
        const FolderLine next = pending.back();
        pending.pop_back();
        lines.push_back(next);
        const auto& children = next.node->children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            pending.push_back({&*child, next.depth + 1});
        }
    }
    return lines;
}

Node folder_tree_line(const std::string& account_id, const TreeNode& node, std::size_t depth) {
    return node.folder ? folder_line(account_id, node, depth) : group_line(node, depth);
}

Node FolderNode::render() const {
    const auto& [account_id, node, depth] = props();
    if (!node) return none();
    if (depth >= kNestedFolderDepth) {
        // The node and everything below it as plain lines.
        std::vector<Node> lines;
        for (const auto& [line, at] :
             folder_lines(std::span<const TreeNode>(node.get(), 1), depth)) {
            lines.push_back(folder_tree_line(account_id, *line, at));
        }
        return fragment(std::move(lines));
    }
    const auto child_depth = static_cast<std::uint8_t>(depth + 1);
    std::vector<Node> children;
    children.reserve(node->children.size());
    for (const auto& child : node->children) {
        children.push_back(
            component<FolderNode>({.account_id = account_id,
                                   .node = std::shared_ptr<const TreeNode>(node, &child),
                                   .depth = child_depth}));
    }
    return fragment(folder_tree_line(account_id, *node, depth), std::move(children));
}

}  // namespace tessarin::components
