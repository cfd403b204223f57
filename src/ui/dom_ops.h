#pragma once

// The output of a flush: one ordered list of DOM operations and script
// requests. Hosts apply it in order (the bridge in the page, the in-memory
// DOM of the test and string hosts).
//
// Node ids: 0 is the mount point (the element with id "main"), 1 the
// document's <head>; every node the layer creates has its own id from 2 up.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ui/event.h"
#include "ui/node.h"

namespace tessarin::ui {

inline constexpr std::uint32_t kMountId = 0;
inline constexpr std::uint32_t kHeadId = 1;

// What the page must know of an element's listeners: which event types it
// handles and the options applied synchronously. The handlers stay in C++.
struct ListenerDecl {
    EventType type;
    ListenOptions options;
    bool operator==(const ListenerDecl&) const = default;
};

// A subtree to create: an element with its attributes, properties,
// listener declarations and children; a text node; or raw HTML.
struct TreeNode {
    enum class Kind : std::uint8_t { Element, Text, Raw };
    Kind kind = Kind::Element;
    std::uint32_t id = 0;
    std::string tag;   // Element
    bool svg = false;  // created in the SVG namespace
    std::string text;  // Text: the text; Raw: the HTML
    std::vector<Attr> attrs;
    std::vector<Prop> props;
    std::vector<ListenerDecl> listeners;
    std::vector<TreeNode> children;
};

namespace op {
// Creates the subtree and inserts it into `parent` before `before` (0: at
// the end).
struct Create {
    std::uint32_t parent;
    std::uint32_t before;
    TreeNode node;
};
// Creates several sibling subtrees, in order, and inserts them together into
// `parent` before `before` (0: at the end): rows that arrive together cross
// as one operation that the page inserts in one go.
struct CreateRun {
    std::uint32_t parent;
    std::uint32_t before;
    std::vector<TreeNode> nodes;
};
// Moves an existing node into `parent` before `before` (0: at the end).
struct Move {
    std::uint32_t parent;
    std::uint32_t before;
    std::uint32_t id;
};
struct Remove {
    std::uint32_t id;
};
struct SetAttr {
    std::uint32_t id;
    std::string name;
    std::string value;
};
struct RemoveAttr {
    std::uint32_t id;
    std::string name;
};
struct SetText {
    std::uint32_t id;
    std::string text;
};
// Sets a property; the page writes it only when the live value differs.
struct SetProp {
    std::uint32_t id;
    Prop prop;
};
// Replaces the element's listener declarations.
struct Listen {
    std::uint32_t id;
    std::vector<ListenerDecl> listeners;
};
// A script; `eval_id` 0 means fire-and-forget, otherwise the page answers
// with the result under that id.
struct Script {
    std::uint64_t eval_id;
    std::string js;
};
// Asks for the bounding rectangle of element `id`, answered under `query_id`.
struct RectQuery {
    std::uint64_t query_id;
    std::uint32_t id;
};
// Focuses, blurs or scrolls element `id` into view (block "nearest"), or
// sets its scrollTop to `value` CSS pixels.
struct ElementAction {
    enum class Kind : std::uint8_t { Focus, Blur, ScrollIntoView, SetScrollTop };
    Kind kind;
    std::uint32_t id;
    double value = 0;
};
// Asks for the scroll position and heights of element `id`.
struct ScrollQuery {
    std::uint64_t query_id;
    std::uint32_t id;
};
}  // namespace op

using Op = std::variant<op::Create, op::CreateRun, op::Move, op::Remove, op::SetAttr,
                        op::RemoveAttr, op::SetText, op::SetProp, op::Listen, op::Script,
                        op::RectQuery, op::ElementAction, op::ScrollQuery>;
using Batch = std::vector<Op>;

}  // namespace tessarin::ui
