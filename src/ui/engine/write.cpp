// RootCore's writing: where an instance's DOM nodes sit, and the subtrees
// and snapshot the page is sent.
#include <vector>

#include "ui/engine/detail/root_core.h"

namespace tessarin::ui::detail {

namespace {

// Calls `f` with every DOM node (element, text, raw HTML) that `inst` stands
// for, in document order: itself, or those of a fragment's or component's
// children.
template <class F>
void for_each_dom(const Inst* inst, F&& f) {
    // Nothing below an element is visited, as its descendants belong to its own subtree. A head
    // falls to the default and yields nothing, which keeps its content out of the mount point.
    switch (inst->kind) {
        case Node::Kind::Element:
        case Node::Kind::Text:
        case Node::Kind::Raw:
            f(inst);
            break;
        case Node::Kind::Fragment:
        case Node::Kind::Component:
            for (const auto& c : inst->children) for_each_dom(c.get(), f);
            break;
        default:
            break;
    }
}

}  // namespace

// --- tree geometry --------------------------------------------------------

std::uint32_t RootCore::dom_parent(const Inst* container) const {
    // The walk starts at the container itself, so an element is its own answer, while fragments
    // and components, having no DOM node, pass the question up.
    for (const Inst* c = container; c != nullptr; c = c->parent) {
        if (c->kind == Node::Kind::Element) return c->id;
        if (c->kind == Node::Kind::Head) return kHeadId;
        if (c == top_.get()) return kMountId;
    }
    return kMountId;
}

// Zero means there is no node to insert before, so the new one goes last. A fragment or component
// ends where its next DOM neighbour begins, which next_anchor finds.
std::uint32_t RootCore::end_anchor(const Inst* container) const {
    if (container->kind == Node::Kind::Element || container == top_.get()) return 0;
    return next_anchor(container);
}

// Looks through the later siblings, then climbs while the parent has no DOM node of its own. If
// element 5 holds a fragment with text 7, then an empty component, then text 9, the anchor after 7
// is 9: the fragment has nothing further and the component gives 0.
std::uint32_t RootCore::next_anchor(const Inst* inst) const {
    const Inst* x = inst;
    while (x->parent != nullptr) {
        const Inst* p = x->parent;
        bool after = false;
        for (const auto& sibling : p->children) {
            if (after) {
                if (std::uint32_t f = first_dom(sibling.get())) return f;
            } else if (sibling.get() == x) {
                after = true;
            }
        }
        // Siblings beyond this parent sit under another DOM parent, and an insertion cannot be
        // anchored on them.
        if (p->kind == Node::Kind::Element || p->kind == Node::Kind::Head || p == top_.get())
            return 0;
        x = p;
    }
    return 0;
}

// Zero when the instance stands for no DOM node, so callers go on to the next sibling.
std::uint32_t RootCore::first_dom(const Inst* inst) {
    switch (inst->kind) {
        case Node::Kind::Element:
        case Node::Kind::Text:
        case Node::Kind::Raw:
            return inst->id;
        case Node::Kind::Fragment:
        case Node::Kind::Component:
            for (const auto& c : inst->children) {
                if (std::uint32_t f = first_dom(c.get())) return f;
            }
            return 0;
        default:
            return 0;
    }
}

void RootCore::collect_dom(const Inst* inst, std::vector<const Inst*>& out) {
    for_each_dom(inst, [&](const Inst* d) { out.push_back(d); });
}

bool RootCore::in_svg(const Inst* parent) const {
    for (const Inst* p = parent; p != nullptr; p = p->parent) {
        if (p->kind == Node::Kind::Element) return p->svg;
        if (p->kind == Node::Kind::Head) return false;
    }
    return false;
}

// Takes only an element, text or raw instance; any other kind would be opened as an element.
void RootCore::write_dom(Subtrees& out, const Inst* inst) {
    if (inst->kind == Node::Kind::Text) {
        out.text(inst->id, inst->text);
        return;
    }
    if (inst->kind == Node::Kind::Raw) {
        out.raw(inst->id, inst->text);
        return;
    }
    // An element keeps its tag in text. Children must be written before close, which ends the
    // element they go into.
    out.open(inst->id, inst->text, inst->svg);
    for (const auto& a : inst->attrs) out.attr(a.name, a.value);
    for (const auto& p : inst->props) out.prop(p);
    for (const auto& l : inst->listeners) out.listener({l.type, l.options});
    write_children(out, inst);
    out.close();
}

// The DOM nodes of an instance's children, through fragments and components.
// Many children are mostly alike (the rows of a list): once the first is
// written, there is room for the rest at its size.
void RootCore::write_children(Subtrees& out, const Inst* inst) {
    constexpr std::size_t kManyChildren = 16;
    const std::size_t n = inst->children.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The mark has to be taken before the first child is written, so that its size can be
        // measured. With 20 children, room is then reserved for 19 more.
        const bool first_of_many = i == 0 && n >= kManyChildren;
        const Subtrees::Mark before = first_of_many ? out.mark() : Subtrees::Mark();
        const Inst* c = inst->children[i].get();
        switch (c->kind) {
            case Node::Kind::Element:
            case Node::Kind::Text:
            case Node::Kind::Raw:
                write_dom(out, c);
                break;
            case Node::Kind::Fragment:
            case Node::Kind::Component:
                write_children(out, c);
                break;
            default:
                break;
        }
        if (first_of_many) out.reserve_more_like_these(n - 1, before);
    }
}

Subtrees RootCore::subtree_of(const Inst* inst) {
    Subtrees out;
    write_dom(out, inst);
    return out;
}

void RootCore::collect_heads(const Inst* inst, Batch& out) const {
    if (inst->kind == Node::Kind::Head) {
        // A head must have a child here, and only the first is sent.
        out.push_back(op::Create{kHeadId, 0, subtree_of(inst->children.front().get())});
        return;
    }
    for (const auto& c : inst->children) collect_heads(c.get(), out);
}

Batch RootCore::snapshot() const {
    Batch out;
    if (!top_) return out;
    collect_heads(top_.get(), out);
    op::Create all{kMountId, 0, {}};
    // All top-level nodes share one creation, appended in document order.
    for_each_dom(top_.get(), [&](const Inst* d) { write_dom(all.nodes, d); });
    if (all.nodes.root_count() != 0) out.push_back(std::move(all));
    return out;
}

}  // namespace tessarin::ui::detail
