#pragma once

// The output of a flush: one ordered list of DOM operations and script
// requests. Hosts apply it in order (the bridge in the page, the in-memory
// DOM of the test and string hosts).
//
// Node ids: 0 is the mount point (the element with id "main"), 1 the
// document's <head>; every node the layer creates has its own id from 2 up.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/engine/event.h"
#include "ui/engine/node.h"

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

// Subtrees to create, written flat: one record per node in document order
// (an element, then its descendants), every tag, text and attribute in one
// character buffer. A run of ten thousand new rows is a few growing buffers,
// not a tree of small allocations.
//
// Written in document order: `open` an element, give it its attributes,
// properties and listeners, write its children, `close` it; `text` and `raw`
// write a leaf.
class Subtrees {
public:
    enum class Kind : std::uint8_t { Element, Text, Raw };
    class Node;
    class Range;

    Subtrees() = default;
    Subtrees(const Subtrees&) = default;
    Subtrees(Subtrees&&) noexcept = default;
    Subtrees& operator=(const Subtrees& other);
    Subtrees& operator=(Subtrees&& other) noexcept;
    ~Subtrees() = default;

    void open(std::uint32_t id, std::string_view tag, bool svg);
    void attr(std::string_view name, std::string_view value);
    void prop(const Prop& prop);
    void listener(const ListenerDecl& decl);
    void close();
    void text(std::uint32_t id, std::string_view text);
    void raw(std::uint32_t id, std::string_view html);

    // How much has been written so far.
    struct Mark {
        std::size_t recs, attrs, props, listeners, chars;
    };
    Mark mark() const {
        return {b_.recs.size(), b_.attrs.size(), b_.props.size(), b_.listeners.size(),
                b_.chars.size()};
    }

    // Room for `times` more of what was written since `since` (by default,
    // everything), so that a long run of alike rows is written without
    // growing its buffers on the way.
    void reserve_more_like_these(std::size_t times, const Mark& since = Mark());

    // The subtrees' roots, in order.
    Range roots() const;
    std::size_t root_count() const { return roots_; }
    // Every node written, roots and descendants.
    std::size_t node_count() const { return b_.recs.size(); }

private:
    friend class Node;
    struct Str {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    struct Rec {
        Kind kind;
        bool svg;
        std::uint32_t id;
        std::uint32_t end;  // one past the last descendant
        Str str;            // tag, text or HTML
        std::uint32_t attrs;
        std::uint32_t props;
        std::uint32_t listeners;
    };
    struct AttrRec {
        Str name;
        Str value;
    };
    Str keep(std::string_view s);
    void begin(Kind kind, std::uint32_t id, std::string_view s, bool svg);
    std::string_view view(Str s) const { return {b_.chars.data() + s.at, s.size}; }
    template <class T>
    std::uint32_t end_of(std::uint32_t i, std::uint32_t Rec::*field,
                         const std::vector<T>& all) const {
        return i + 1 < b_.recs.size() ? b_.recs[i + 1].*field
                                      : static_cast<std::uint32_t>(all.size());
    }

    struct Buffers {
        std::vector<Rec> recs;
        std::vector<AttrRec> attrs;
        std::vector<Prop> props;
        std::vector<ListenerDecl> listeners;
        std::string chars;
    };

    Buffers b_;
    std::vector<std::uint32_t> open_;  // the elements not yet closed
    std::size_t roots_ = 0;
};

// One node of a Subtrees, valid while the Subtrees lives unchanged.
class Subtrees::Node {
public:
    Node(const Subtrees* s, std::uint32_t i) : s_(s), i_(i) {}
    Kind kind() const { return rec().kind; }
    std::uint32_t id() const { return rec().id; }
    bool svg() const { return rec().svg; }
    std::string_view tag() const { return s_->view(rec().str); }   // Element
    std::string_view text() const { return s_->view(rec().str); }  // Text; Raw: the HTML
    std::size_t attr_count() const {
        return s_->end_of(i_, &Rec::attrs, s_->b_.attrs) - rec().attrs;
    }
    std::string_view attr_name(std::size_t k) const {
        return s_->view(s_->b_.attrs[rec().attrs + k].name);
    }
    std::string_view attr_value(std::size_t k) const {
        return s_->view(s_->b_.attrs[rec().attrs + k].value);
    }
    std::span<const Prop> props() const {
        return {s_->b_.props.data() + rec().props,
                s_->end_of(i_, &Rec::props, s_->b_.props) - rec().props};
    }
    std::span<const ListenerDecl> listeners() const {
        return {s_->b_.listeners.data() + rec().listeners,
                s_->end_of(i_, &Rec::listeners, s_->b_.listeners) - rec().listeners};
    }
    Range children() const;

private:
    const Rec& rec() const { return s_->b_.recs[i_]; }
    const Subtrees* s_;
    std::uint32_t i_;
};

// Sibling nodes, in order.
class Subtrees::Range {
public:
    class iterator {
    public:
        iterator(const Subtrees* s, std::uint32_t i) : s_(s), i_(i) {}
        Node operator*() const { return {s_, i_}; }
        iterator& operator++() {
            i_ = s_->b_.recs[i_].end;
            return *this;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const Subtrees* s_;
        std::uint32_t i_;
    };
    Range(const Subtrees* s, std::uint32_t first, std::uint32_t end)
        : s_(s), first_(first), end_(end) {}
    iterator begin() const { return {s_, first_}; }
    iterator end() const { return {s_, end_}; }
    bool empty() const { return first_ == end_; }

private:
    const Subtrees* s_;
    std::uint32_t first_;
    std::uint32_t end_;
};

inline Subtrees::Range Subtrees::roots() const {
    return {this, 0, static_cast<std::uint32_t>(b_.recs.size())};
}
inline Subtrees::Range Subtrees::Node::children() const { return {s_, i_ + 1, rec().end}; }

namespace op {
// Creates the subtrees, in order, and inserts them together into `parent`
// before `before` (0: at the end): rows that arrive together cross as one
// operation that the page inserts in one go.
struct Create {
    std::uint32_t parent;
    std::uint32_t before;
    Subtrees nodes;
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
// Sets a property; the page writes it only when the live value differs, and
// never when the user changed the field after the last report the layer had
// heard when it wrote this (`seen`, see EventMessage::field_seq): the field
// holds newer text than this value, and its own report is on the way.
struct SetProp {
    std::uint32_t id;
    Prop prop;
    std::uint64_t seen = 0;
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

using Op = std::variant<op::Create, op::Move, op::Remove, op::SetAttr, op::RemoveAttr, op::SetText,
                        op::SetProp, op::Listen, op::Script, op::RectQuery, op::ElementAction,
                        op::ScrollQuery>;
using Batch = std::vector<Op>;

}  // namespace tessarin::ui
