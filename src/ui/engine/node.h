#pragma once

// The description a render returns: a tree of Nodes that the layer diffs
// against the previous one. Build it with the functions below and the element
// builders of html.h:
//
//   div({cls("flex h-screen"), on_mousemove([this](const Event& e) { ... })},
//       aside({cls("sidebar")}, "Tessarin"),
//       main_({cls("flex-1")}, outlet<Route>()));
//
// Text is always text: every string child and every attribute value is
// escaped where it is written (the serializer's job, never the caller's).
// Attribute values, class and style included, are kept byte for byte.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"

namespace tessarin::ui {

class Node;

// An attribute. A boolean attribute is an Attr with an empty value; one
// that is switched off is not written at all (present == false).
struct Attr {
    std::string name;
    std::string value;
    bool present = true;
    bool operator==(const Attr&) const = default;
};

// A DOM property, set on the live element instead of an attribute so that a
// controlled input keeps its caret: the page writes it only when the live
// value differs. Used for `value` (text) and `checked` (bool).
struct Prop {
    std::string name;
    std::variant<std::string, bool> value;
    bool operator==(const Prop&) const = default;
};

struct Listener {
    EventType type = EventType::Click;
    std::function<void(const Event&)> handler;
    ListenOptions options;
};

// Called once, after the element is in the document (the "element mounted"
// event); the ref can then be queried (bounding_rect) or kept in a signal.
struct MountHandler {
    std::function<void(const ElementRef&)> handler;
};

// Identity among siblings for reconciliation (not written to the DOM).
struct Key {
    std::string value;
};

// One entry of an element's braced list: an attribute, property, listener,
// mount handler or key. The element takes its items over: the value is
// mutable so that it can be moved out of the braced list (whose elements are
// const) instead of copied, strings and handlers alike. A braced list is
// therefore used for one element only.
struct Item {
    Item(Attr a) : value(std::move(a)) {}          // NOLINT
    Item(Prop p) : value(std::move(p)) {}          // NOLINT
    Item(Listener l) : value(std::move(l)) {}      // NOLINT
    Item(MountHandler m) : value(std::move(m)) {}  // NOLINT
    Item(Key k) : value(std::move(k)) {}           // NOLINT
    mutable std::variant<Attr, Prop, Listener, MountHandler, Key> value;
};

using Items = std::initializer_list<Item>;

namespace detail {
struct ComponentType;
struct PropsBox {
    virtual ~PropsBox() = default;
    virtual bool equals(const PropsBox& other) const = 0;
    virtual std::unique_ptr<PropsBox> clone() const = 0;
};
template <class P>
struct PropsOf final : PropsBox {
    explicit PropsOf(P v) : value(std::move(v)) {}
    bool equals(const PropsBox& other) const override {
        return value == static_cast<const PropsOf<P>&>(other).value;
    }
    std::unique_ptr<PropsBox> clone() const override { return std::make_unique<PropsOf<P>>(value); }
    P value;
};
}  // namespace detail

struct ElementData {
    std::string tag;
    std::vector<Attr> attrs;  // present ones only, in the order given
    std::vector<Prop> props;
    std::vector<Listener> listeners;
    std::function<void(const ElementRef&)> on_mounted;
    std::vector<Node> children;
};

class Node {
public:
    enum class Kind : std::uint8_t {
        Empty,      // renders nothing
        Element,    // an HTML (or SVG) element
        Text,       // a text node; its text is escaped when written
        Raw,        // opaque, already cleaned HTML, inserted as it stands
        Fragment,   // several siblings without an element around them
        Component,  // a component with its property record
        Head,       // an element that goes into the document's <head>
    };

    Node() = default;
    Node(std::string text);       // NOLINT: a string child is a text node
    Node(std::string_view text);  // NOLINT
    Node(const char* text);       // NOLINT
    Node(const Node& other);
    Node& operator=(const Node& other);
    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node();

    Kind kind() const { return kind_; }

    // Gives the node a key among its siblings: `row(...).keyed(id)`.
    Node&& keyed(std::string key) &&;
    Node& keyed(std::string key) &;
    const std::optional<std::string>& key() const { return key_; }

    // Read access for the layer and for tests.
    const std::string& text() const { return text_; }  // Text, Raw
    std::string& text() { return text_; }
    const ElementData* element() const { return element_.get(); }  // Element, Head
    ElementData* element() { return element_.get(); }
    const std::vector<Node>& children() const { return children_; }  // Fragment
    std::vector<Node>& children() { return children_; }
    const detail::ComponentType* component_type() const { return component_type_; }
    const detail::PropsBox* props() const { return props_.get(); }
    std::unique_ptr<detail::PropsBox>& props_slot() { return props_; }

    static Node make_text(std::string text);
    static Node make_raw(std::string html);
    static Node make_element(std::string tag, std::vector<Item> items, std::vector<Node> children);
    static Node make_element(std::string tag, Items items, std::vector<Node> children);
    static Node make_fragment(std::vector<Node> children);
    static Node make_head(Node element);
    static Node make_component(const detail::ComponentType* type,
                               std::unique_ptr<detail::PropsBox> props);

private:
    Kind kind_ = Kind::Empty;
    std::optional<std::string> key_;
    std::string text_;
    std::unique_ptr<ElementData> element_;
    std::vector<Node> children_;
    const detail::ComponentType* component_type_ = nullptr;
    std::unique_ptr<detail::PropsBox> props_;
};

namespace detail {
// Empty children stay where they stand (holes): the siblings after an
// optional banner keep their positions whether it shows or not.
inline void append_child(std::vector<Node>& out, Node&& n) { out.push_back(std::move(n)); }
inline void append_child(std::vector<Node>& out, const Node& n) { out.push_back(n); }
inline void append_child(std::vector<Node>& out, std::vector<Node>&& list) {
    for (auto& n : list) out.push_back(std::move(n));
}
inline void append_child(std::vector<Node>& out, const std::vector<Node>& list) {
    out.insert(out.end(), list.begin(), list.end());
}
inline void append_child(std::vector<Node>& out, std::optional<Node>&& n) {
    out.push_back(n ? std::move(*n) : Node());
}
template <class S>
requires std::is_convertible_v<S, std::string_view>
inline void append_child(std::vector<Node>& out, S&& s) {
    out.push_back(Node::make_text(std::string(std::string_view(s))));
}
template <class... C>
std::vector<Node> children(C&&... c) {
    // A lone list of rows is taken over whole rather than copied node by node.
    if constexpr (sizeof...(C) == 1 && (std::is_same_v<C, std::vector<Node>> && ...)) {
        return std::vector<Node>(std::move(c)...);
    }
    std::vector<Node> out;
    out.reserve(sizeof...(C));
    (append_child(out, std::forward<C>(c)), ...);
    return out;
}
template <class T>
inline constexpr bool is_items_v = std::is_same_v<std::remove_cvref_t<T>, std::vector<Item>> ||
                                   std::is_same_v<std::remove_cvref_t<T>, Items>;
}  // namespace detail

// Children may be Nodes, strings (text), std::vector<Node> (spliced in
// place, so keyed rows reconcile among all siblings) or std::optional<Node>.
// An empty node (none(), an empty optional) renders nothing but keeps its
// place among its siblings, so that those after it keep their positions.

// Any element by tag name: el("dialog", {cls("modal")}, ...).
template <class... C>
Node el(std::string tag, Items items, C&&... children) {
    return Node::make_element(std::move(tag), items,
                              detail::children(std::forward<C>(children)...));
}
template <class... C>
Node el(std::string tag, std::vector<Item> items, C&&... children) {
    return Node::make_element(std::move(tag), std::move(items),
                              detail::children(std::forward<C>(children)...));
}

inline Node text(std::string s) { return Node::make_text(std::move(s)); }

// HTML that has already been cleaned (message bodies); inserted unchanged.
// Anchors inside it are never taken over by the router.
inline Node raw_html(std::string html) { return Node::make_raw(std::move(html)); }

template <class... C>
Node fragment(C&&... children) {
    return Node::make_fragment(detail::children(std::forward<C>(children)...));
}

// An element for the document's <head> (e.g. a stylesheet link). It renders
// nothing where it stands; it is added to <head> while its place is mounted.
inline Node head(Node element) { return Node::make_head(std::move(element)); }

inline Node none() { return {}; }

// A tag usable as a function: div({cls("x")}, children...) or div(children...).
struct Tag {
    const char* name;

    template <class... C>
    Node operator()(Items items, C&&... children) const {
        return el(name, items, std::forward<C>(children)...);
    }
    template <class... C>
    Node operator()(std::vector<Item> items, C&&... children) const {
        return el(name, std::move(items), std::forward<C>(children)...);
    }
    template <class... C>
    requires(!(detail::is_items_v<C> || ...)) Node operator()(C&&... children) const {
        return el(name, Items{}, std::forward<C>(children)...);
    }
};

}  // namespace tessarin::ui
