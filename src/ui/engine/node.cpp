/*
 * Makes, copies and keys the Nodes that a render returns. The factories other than make_text start
 * from a default, Empty node, set its kind and fill the fields that kind uses. Both make_element
 * overloads send their items through take_items, which sorts them into attributes, properties,
 * listeners, a mount handler and the node's key. Copies are deep, down through children and
 * component properties, while moves hand over the owned pointers.
 */
#include "ui/engine/node.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace tessarin::ui {

Node::Node(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
Node::Node(std::string_view text) : kind_(Kind::Text), text_(text) {}
Node::Node(const char* text) : kind_(Kind::Text), text_(text) {}
Node::~Node() = default;

// Written by hand because element_ and props_ are unique_ptrs. Copying ElementData copies its
// children through this constructor again, so the cost grows with the subtree. The component type
// is a plain pointer that both nodes then share.
Node::Node(const Node& other)
    : kind_(other.kind_),
      key_(other.key_),
      text_(other.text_),
      element_(other.element_ ? std::make_unique<ElementData>(*other.element_) : nullptr),
      children_(other.children_),
      component_type_(other.component_type_),
      props_(other.props_ ? other.props_->clone() : nullptr) {}

Node& Node::operator=(const Node& other) {
    if (this != &other) {
        // The copy is finished before anything here is released, so `n = n.children()[0]` works
        // even though the source lives inside the target, and a throwing copy leaves this node
        // unchanged.
        Node copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Node&& Node::keyed(std::string key) && {
    key_ = std::move(key);
    return std::move(*this);
}

Node& Node::keyed(std::string key) & {
    key_ = std::move(key);
    return *this;
}

Node Node::make_text(std::string text) { return Node(std::move(text)); }

Node Node::make_raw(std::string html) {
    Node n;
    n.kind_ = Kind::Raw;
    n.text_ = std::move(html);
    return n;
}

namespace {

// Takes the items over, from a vector of them or straight out of a braced
// list (Item::value is mutable for that).
template <class Range>
void take_items(ElementData& e, Range&& items, std::optional<std::string>& key) {
    e.attrs.reserve(items.size());
    for (const Item& item : items) {
        std::visit(
            [&](auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, Attr>) {
                    // Skipped before the search for a repeat: a switched-off attribute does not
                    // remove an earlier one of the same name.
                    if (!v.present) return;
                    // A repeated attribute replaces the earlier value, as in the DOM.
                    for (auto& a : e.attrs) {
                        if (a.name == v.name) {
                            // The first position is kept: id=a, class=x, id=b ends as id=b,
                            // class=x. Names stay unique, which patch_element relies on when it
                            // looks attributes up by name.
                            a.value = std::move(v.value);
                            return;
                        }
                    }
                    e.attrs.push_back(std::move(v));
                } else if constexpr (std::is_same_v<V, Prop>) {
                    for (auto& p : e.props) {
                        if (p.name == v.name) {
                            p.value = std::move(v.value);
                            return;
                        }
                    }
                    e.props.push_back(std::move(v));
                } else if constexpr (std::is_same_v<V, Listener>) {
                    // Listeners without a handler are dropped; several for one event type are all
                    // kept, in order.
                    if (v.handler) e.listeners.push_back(std::move(v));
                } else if constexpr (std::is_same_v<V, MountHandler>) {
                    // The last mount handler wins, and an empty one clears an earlier one.
                    e.on_mounted = std::move(v.handler);
                } else {
                    key = std::move(v.value);
                }
            },
            item.value);
    }
}

}  // namespace

Node Node::make_element(std::string tag, std::vector<Item> items, std::vector<Node> children) {
    Node n = make_element(std::move(tag), Items{}, std::move(children));
    take_items(*n.element_, items, n.key_);
    return n;
}

Node Node::make_element(std::string tag, Items items, std::vector<Node> children) {
    Node n;
    n.kind_ = Kind::Element;
    n.element_ = std::make_unique<ElementData>();
    n.element_->tag = std::move(tag);
    take_items(*n.element_, items, n.key_);
    n.element_->children = std::move(children);
    return n;
}

Node Node::make_fragment(std::vector<Node> children) {
    Node n;
    n.kind_ = Kind::Fragment;
    n.children_ = std::move(children);
    return n;
}

Node Node::make_head(Node element) {
    // Checked before anything is moved, since the lines below need element_ to be set.
    if (element.kind() != Kind::Element) throw std::logic_error("head() takes an element");
    Node n;
    n.kind_ = Kind::Head;
    n.element_ = std::move(element.element_);
    // The key moves up to the Head node, because siblings are matched by the key of the outer
    // node.
    n.key_ = std::move(element.key_);
    return n;
}

Node Node::make_component(const detail::ComponentType* type,
                          std::unique_ptr<detail::PropsBox> props) {
    Node n;
    n.kind_ = Kind::Component;
    n.component_type_ = type;
    n.props_ = std::move(props);
    return n;
}

}  // namespace tessarin::ui
