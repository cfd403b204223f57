#pragma once

// A DOM-like tree in memory, built by applying batches. The test host uses it
// to let tests find elements and read them byte for byte; the string host
// serializes it to HTML.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/engine/dom_ops.h"

namespace tessarin::ui {

class MemNode {
public:
    using Kind = Subtrees::Kind;

    Kind kind() const { return kind_; }
    std::uint32_t id() const { return id_; }
    const std::string& tag() const { return tag_; }
    bool svg() const { return svg_; }

    // Attributes exactly as written by the components.
    const std::vector<Attr>& attrs() const { return attrs_; }
    std::optional<std::string> attr(std::string_view name) const;
    bool has_attr(std::string_view name) const { return attr(name).has_value(); }
    bool has_class(std::string_view cls) const;

    // Live properties (value, checked). value(): the property when set, else
    // the value attribute, else "".
    const Prop* property(std::string_view name) const;
    const std::vector<Prop>& props() const { return props_; }
    std::string value() const;
    bool checked() const;

    const std::vector<ListenerDecl>& listeners() const { return listeners_; }
    const ListenerDecl* listener(EventType type) const;

    // Text content: the concatenated text of all descendants. For a Raw node,
    // its HTML as given (no parsing).
    std::string text() const;
    const std::string& raw_html() const { return text_; }

    MemNode* parent() const { return parent_; }
    const std::vector<MemNode*>& children() const { return children_; }

    std::string outer_html() const;
    std::string inner_html() const;
    // outer_html() as a page is served: an element with data-tessarin-shadow
    // holds its children in a declarative shadow root
    // (<template shadowrootmode="open">).
    std::string page_html() const;

private:
    friend class MemoryDom;
    Kind kind_ = Kind::Element;
    std::uint32_t id_ = 0;
    std::string tag_;
    bool svg_ = false;
    std::string text_;
    std::vector<Attr> attrs_;
    std::vector<Prop> props_;
    std::vector<ListenerDecl> listeners_;
    // The number of the last report of this field's state to the layer: a
    // property written before the layer heard it is older than the field.
    std::uint64_t reported_ = 0;
    MemNode* parent_ = nullptr;
    std::vector<MemNode*> children_;
};

class MemoryDom {
public:
    MemoryDom();
    MemoryDom(const MemoryDom&) = delete;
    MemoryDom& operator=(const MemoryDom&) = delete;

    // Applies the DOM operations of a batch; scripts, queries and element
    // actions (focus...) are
    // left to the caller. Throws std::logic_error on an operation that does
    // not fit the tree (an unknown id, a node moved into itself).
    void apply(const Batch& batch);

    MemNode& mount() const { return *mount_; }  // <div id="main">
    MemNode& head() const { return *head_; }
    MemNode* find(std::uint32_t id) const;

    // Selectors: compound parts of tag, #id, .class, [attr] and [attr="v"]
    // (or [attr=v]), combined with spaces for descendants:
    // "button.text-xs", "div.py-2 span", "[data-email-id=\"7\"]".
    // Searched below the mount point, in document order.
    std::vector<MemNode*> query_all(std::string_view selector) const;
    MemNode* query(std::string_view selector) const;
    // The innermost element whose text() equals `text`, or failing that the
    // innermost whose text contains it.
    MemNode* find_text(std::string_view text) const;

    // Changes a live property as the user does by typing or ticking.
    void set_live_property(MemNode& node, Prop prop);
    // The field's state goes to the layer as report number `seq`.
    static void note_report(MemNode& node, std::uint64_t seq) { node.reported_ = seq; }

private:
    MemNode* create(const Subtrees::Node& node, MemNode* parent);
    void insert(MemNode* parent, MemNode* node, std::uint32_t before);
    void detach(MemNode* node);
    void forget(MemNode* node);

    std::unordered_map<std::uint32_t, std::unique_ptr<MemNode>> nodes_;
    MemNode* mount_;
    MemNode* head_;
};

// HTML escaping of the serializers: text escapes & < >, attribute values
// also " (so every value can stand between double quotes).
std::string escape_text(std::string_view text);
std::string escape_attr(std::string_view value);

}  // namespace tessarin::ui
