// RootCore's building: a component's render, new instances from nodes,
// their removal and their place in the page.
#include <utility>

#include "ui/engine/detail/construct.h"
#include "ui/engine/detail/root_core.h"
#include "ui/engine/detail/root_core_parts.h"

namespace tessarin::ui::detail {

// --- rendering ----------------------------------------------------------

Node RootCore::render_of(ComponentState* c) {
    // Dropped before the suspension check, so a suspended component returns an empty node and
    // depends on no signal; suspension_changed() is what marks it dirty again. Otherwise the run
    // below collects the dependencies afresh, and a signal read only by an earlier render no
    // longer triggers one.
    c->render_observer.clear_dependencies();
    if (c->suspended()) return {};
    TrackingScope tracking(&c->render_observer);
    RenderingScope rendering(c->self);
    return c->self->render_node();
}

void RootCore::rerender(ComponentState* c) {
    // Cleared before rendering, so that a mark made during the render or the reconcile is not
    // wiped out afterwards.
    c->dirty = false;
    Node n = render_of(c);
    std::vector<Node> roots;
    // An Empty node becomes an empty list rather than a root, matching build(), which creates no
    // child instance for it.
    if (n.kind() != Node::Kind::Empty) roots.push_back(std::move(n));
    reconcile(c->inst, std::move(roots));
    // The flag keeps a component in rendered_ once, however often it renders before the list is
    // handled.
    if (!c->in_rendered) {
        c->in_rendered = true;
        rendered_.push_back(c);
    }
}

// Consumes the node and builds its instances depth first. Except for Head content, no operation is
// emitted for the new nodes here; place() with `create` set does that once the tree is complete.
InstPtr RootCore::build(Node&& node, Inst* parent) {
    auto inst = make_inst();
    inst->kind = node.kind();
    inst->parent = parent;
    inst->key = node.key();
    switch (node.kind()) {
        case Node::Kind::Text:
        case Node::Kind::Raw:
            inst->id = next_id_++;
            inst->text = std::move(node.text());
            break;
        case Node::Kind::Element:
            build_element(inst.get(), std::move(*node.element()));
            break;
        case Node::Kind::Fragment:
            inst->children.reserve(node.children().size());
            for (auto& c : node.children())
                inst->children.push_back(build(std::move(c), inst.get()));
            break;
        // Head content goes straight under kHeadId instead of the surrounding parent. It is
        // emitted only after build_element() has filled in the children, because subtree_of()
        // reads the finished instance.
        case Node::Kind::Head: {
            auto element = make_inst();
            element->kind = Node::Kind::Element;
            element->parent = inst.get();
            build_element(element.get(), std::move(*node.element()));
            emit(op::Create{kHeadId, 0, subtree_of(element.get())});
            inst->children.push_back(std::move(element));
            break;
        }
        case Node::Kind::Component: {
            ComponentBase* parent_component = nullptr;
            // Elements and fragments in between are skipped: a component inside a div rendered by
            // a depth 0 component gets that component as parent and depth 1.
            for (Inst* p = parent; p != nullptr; p = p->parent) {
                if (p->kind == Node::Kind::Component) {
                    parent_component = p->component.get();
                    break;
                }
            }
            const std::size_t depth = parent_component ? parent_component->state().depth + 1 : 0;
            ConstructFrame frame{this, parent_component, depth, node.props_slot().get()};
            inst->type = node.component_type();
            {
                // The constructor finds its root, parent and props through this frame, a local
                // that the scope must not outlive. Tracking is off so that signals read in the
                // constructor do not become dependencies of the current observer.
                ConstructScope constructing(&frame);
                TrackingScope untracked(nullptr);
                inst->component = inst->type->create();
            }
            ComponentState& st = inst->component->state();
            // Set before anything can render again, since rerender() reconciles against this
            // instance.
            st.inst = inst.get();
            Node rendered = render_of(&st);
            if (rendered.kind() != Node::Kind::Empty) {
                inst->children.push_back(build(std::move(rendered), inst.get()));
            }
            st.in_rendered = true;
            // Appended after the subtree is built, so children precede their parents in both
            // lists, the order mounted() promises.
            rendered_.push_back(&st);
            newly_mounted_.push_back(&st);
            break;
        }
        case Node::Kind::Empty:
            break;
    }
    return inst;
}

// The id is taken before the children are built, so ids follow document order: with next_id_ at 5,
// an element with two text children gets 5 and they get 6 and 7.
void RootCore::build_element(Inst* inst, ElementData&& e) {
    inst->id = next_id_++;
    inst->text = std::move(e.tag);
    inst->svg = inst->text == "svg" || in_svg(inst->parent);
    inst->attrs = std::move(e.attrs);
    inst->props = std::move(e.props);
    inst->listeners = std::move(e.listeners);
    inst->on_mounted = mount_handler(std::move(e.on_mounted));
    elements_.insert(inst->id, inst);
    inst->children.reserve(e.children.size());
    for (auto& c : e.children) inst->children.push_back(build(std::move(c), inst));
    // Comes after the children, so inner elements are listed before the ones that contain them.
    if (inst->on_mounted) mounted_elements_.push_back(inst->id);
}

// The DOM nodes are collected and their removal emitted while the instances are intact. The
// instance then moves to graveyard_ instead of being freed, because rendered_ and newly_mounted_
// may still hold raw pointers to its component states.
void RootCore::remove(InstPtr inst) {
    std::vector<const Inst*> doms;
    collect_dom(inst.get(), doms);
    for (const Inst* d : doms) emit(op::Remove{d->id});
    unmount_tree(inst.get());
    graveyard_.push_back(std::move(inst));
}

void RootCore::unmount_tree(Inst* inst) {
    switch (inst->kind) {
        case Node::Kind::Component: {
            ComponentState& st = inst->component->state();
            {
                // unmount() runs while the component still counts as alive and has its tasks and
                // hooks. Clearing `alive` next keeps whatever the cancelling and stopping below
                // sets off from queueing new work.
                TrackingScope untracked(nullptr);
                inst->component->unmount();
            }
            st.alive = false;
            st.tasks.cancel_all();
            for (auto& h : st.hooks) {
                h->stop();
                h->clear_dependencies();
            }
            st.render_observer.clear_dependencies();
            break;
        }
        case Node::Kind::Element:
            elements_.erase(inst->id);
            if (!rendered_props_.empty()) rendered_props_.erase(inst->id);
            break;
        case Node::Kind::Head:
            // The element sits under the document head, apart from the component's other nodes, so
            // it needs its own Remove.
            emit(op::Remove{inst->children.front()->id});
            break;
        default:
            break;
    }
    for (auto& c : inst->children) unmount_tree(c.get());
}

// Emitting in order against the same `before` keeps siblings in order: placing A and B before X
// gives A X, then A B X. With `before` 0 each is appended after the last.
void RootCore::place(Inst* inst, std::uint32_t parent, std::uint32_t before, bool create) {
    std::vector<const Inst*> doms;
    collect_dom(inst, doms);
    for (const Inst* d : doms) {
        if (create) {
            emit(op::Create{parent, before, subtree_of(d)});
        } else {
            emit(op::Move{parent, before, d->id});
        }
    }
}

}  // namespace tessarin::ui::detail
