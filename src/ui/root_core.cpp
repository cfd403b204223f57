/*
 * Keeps a tree of instances in step with what the components render and turns the differences into
 * ops for the page. A flush reconciles a pending root, renders dirty components, writes fields
 * back and runs the after-render work, pass after pass until things settle or the limit is
 * reached; then the ops go out as one batch. Removed instances wait in a graveyard until the
 * passes are over, because the queues hold raw pointers to their components. Events and replies
 * from the page enter through dispatch and the resolve functions, and the state they change is
 * drawn by a scheduled flush.
 */
#include "ui/detail/root_core.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "log/log.h"
#include "ui/detail/construct.h"
#include "ui/errors.h"

namespace tessarin::ui::detail {

namespace {

// A flush that keeps producing changes after this many render passes is
// reported and cut short rather than spinning forever.
constexpr int kMaxPasses = 100;

// Clears the in-flush flag however the flush ends (an exception from a
// render ends the task that flushed, not the root).
class FlushFlag {
public:
    // The earlier value is put back rather than false, so a nested use leaves the outer flush
    // marked as running.
    explicit FlushFlag(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
    ~FlushFlag() { flag_ = previous_; }
    FlushFlag(const FlushFlag&) = delete;
    FlushFlag& operator=(const FlushFlag&) = delete;

private:
    bool& flag_;
    bool previous_;
};

// Makes `root` the current root for a scope and then restores the former one, so work for one root
// can nest inside another's.
class RootScope {
public:
    explicit RootScope(RootCore* root) : previous_(exchange_current_root(root)) {}
    ~RootScope() { exchange_current_root(previous_); }
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

private:
    RootCore* previous_;
};

// Tells whether an old instance can be patched to the new node or must be replaced. A Head is
// judged by the tag of its only child, since build keeps its element one level down; Text, Raw,
// Fragment and Empty match on kind alone.
bool same_type(const Inst& inst, const Node& node) {
    if (inst.kind != node.kind()) return false;
    switch (inst.kind) {
        case Node::Kind::Element:
            return inst.text == node.element()->tag;
        case Node::Kind::Head:
            return inst.children.front()->text == node.element()->tag;
        case Node::Kind::Component:
            return inst.type == node.component_type();
        default:
            return true;
    }
}

// Leaves out the handlers: the page is told only types and options, and the functions stay in the
// instance for dispatch to call.
std::vector<ListenerDecl> decls_of(const std::vector<Listener>& listeners) {
    std::vector<ListenerDecl> out;
    out.reserve(listeners.size());
    for (const auto& l : listeners) out.push_back({l.type, l.options});
    return out;
}

// Calls `f` with every DOM node (element, text, raw HTML) that `inst` stands
// for, in document order: itself, or those of a fragment's or component's
// children.
template <class F>
void for_each_dom(const Inst* inst, F&& f) {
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

std::unique_ptr<std::function<void(const ElementRef&)>> mount_handler(
    std::function<void(const ElementRef&)> fn) {
    if (!fn) return nullptr;
    return std::make_unique<std::function<void(const ElementRef&)>>(std::move(fn));
}

// Handlers are not compared, so a render that only brings new closures sends no Listen op. Order
// counts: the same listeners swapped around are a change.
bool same_decls(const std::vector<Listener>& a, const std::vector<Listener>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || !(a[i].options == b[i].options)) return false;
    }
    return true;
}

// Marks the positions (in new order) whose old indices form a longest
// increasing run; those stay, every other matched child moves.
std::vector<char> longest_increasing(const std::vector<int>& from) {
    const std::size_t n = from.size();
    std::vector<char> stay(n, 0);
    // When the kept children are still in order, as after plain insertions and removals, all of
    // them stay and the search is skipped.
    bool sorted = true;
    int last = -1;
    for (int f : from) {
        if (f < 0) continue;
        if (f < last) {
            sorted = false;
            break;
        }
        last = f;
    }
    if (sorted) {
        for (std::size_t i = 0; i < n; ++i) stay[i] = from[i] >= 0;
        return stay;
    }
    // tails[k] is the position that ends a run of k + 1 children with the smallest old index; prev
    // links each position to the one before it in its run. For from = {2, 0, 1}, position 1
    // replaces position 0 in tails, position 2 is appended with prev 1, and walking back marks 2
    // and 1, so only the child at position 0 moves.
    std::vector<std::size_t> tails;  // positions in new order
    std::vector<long> prev(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (from[i] < 0) continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), from[i],
                                   [&](std::size_t pos, int v) { return from[pos] < v; });
        if (it != tails.begin()) prev[i] = static_cast<long>(*(it - 1));
        if (it == tails.end()) {
            tails.push_back(i);
        } else {
            *it = i;
        }
    }
    if (!tails.empty()) {
        for (long i = static_cast<long>(tails.back()); i >= 0;
             i = prev[static_cast<std::size_t>(i)]) {
            stay[static_cast<std::size_t>(i)] = 1;
        }
    }
    return stay;
}

}  // namespace

Inst::~Inst() {
    // Children first: a component outlives the instances it rendered.
    children.clear();
    component.reset();
}

RootCore::~RootCore() = default;

// --- mounting and flushing ----------------------------------------------

void RootCore::mount(Node root) {
    // Mounting again diffs the new root against the mounted one.
    if (!top_) {
        top_ = make_inst();
        top_->kind = Node::Kind::Fragment;
    }
    pending_mount_ = std::move(root);
    flush();
}

void RootCore::unmount(bool deliver_ops) {
    if (!top_) return;
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    {
        FlushFlag flag(in_flush_);
        // An empty list makes reconcile remove every child, which emits the Remove ops and
        // unmounts the components; the flag keeps their callbacks from scheduling a flush.
        reconcile(top_.get(), {});
        top_.reset();
    }
    pending_mount_.reset();
    // The queues may point into components now in the graveyard, so they are emptied before it is;
    // resetting `queued` needs the hooks still alive.
    for (Hook* h : dirty_hooks_) h->queued = false;
    dirty_.clear();
    dirty_hooks_.clear();
    rendered_.clear();
    newly_mounted_.clear();
    mounted_elements_.clear();
    stale_fields_.clear();
    rendered_props_.clear();
    graveyard_.clear();
    if (deliver_ops) {
        deliver();
    } else {
        ops_.clear();
    }
}

void RootCore::schedule_flush() {
    // A running flush looks at its queues again before it ends, and a posted one covers all
    // changes made until it runs, so one request is enough. The posted task holds a weak
    // reference: a root gone by then is not flushed.
    if (in_flush_ || flush_scheduled_) return;
    flush_scheduled_ = true;
    executor_.post([weak = weak_from_this()] {
        if (auto root = weak.lock()) root->flush();
    });
}

void RootCore::flush() {
    flush_scheduled_ = false;
    if (in_flush_) return;
    const auto started = std::chrono::steady_clock::now();
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    {
        FlushFlag flag(in_flush_);
        run_passes();
        bury_dead();
    }
    // Sent after the flag is reset, so a change made from the sink can schedule a new flush. If a
    // render throws, the ops so far stay in ops_ for the next flush to send.
    deliver();
    // For the typing benchmark, beside the events' own times.
    TLOG_TRACE(
        "tessarin::ui::timing", "flush",
        {{"at", std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch())
                    .count()},
         {"us", std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count()}});
}

void RootCore::bury_dead() {
    if (graveyard_.empty()) return;
    // The raw pointers of dead components must leave the queues before the graveyard frees what
    // they point to. The queues of element ids need no such sweep: an id whose element is gone is
    // not found in elements_.
    auto dead = [](ComponentState* c) { return !c->alive; };
    std::erase_if(dirty_, dead);
    std::erase_if(rendered_, dead);
    std::erase_if(newly_mounted_, dead);
    std::erase_if(dirty_hooks_, [](Hook* h) { return !h->owner()->state().alive; });
    graveyard_.clear();
}

void RootCore::run_passes() {
    for (int pass = 0;; ++pass) {
        if (pending_mount_ && top_) {
            std::vector<Node> roots;
            roots.push_back(std::move(*pending_mount_));
            pending_mount_.reset();
            reconcile(top_.get(), std::move(roots));
        }
        // Parents first: a parent's render may hand a dirty child new props
        // and render it, or remove it. Components marked during the walk
        // are taken in the next round.
        while (!dirty_.empty()) {
            auto round = std::move(dirty_);
            dirty_.clear();
            std::stable_sort(round.begin(), round.end(),
                             [](auto* a, auto* b) { return a->depth < b->depth; });
            for (ComponentState* c : round) {
                // An earlier component of the round may have removed this one, or rendered it
                // through patch, which clears `dirty`; a second render would be wasted.
                if (c->alive && c->dirty) rerender(c);
            }
        }
        // After the renders, because patch_element drops the entry of a field it has just drawn;
        // what is left are fields whose component did not render them.
        for (std::uint32_t id : stale_fields_) write_back(id);
        stale_fields_.clear();
        for (auto& s : held_scripts_) ops_.push_back(std::move(s));
        held_scripts_.clear();
        post_render();
        if (dirty_.empty() && dirty_hooks_.empty() && held_scripts_.empty() &&
            stale_fields_.empty())
            break;
        // Pass 99 is the hundredth and last. What is still queued then stays in the queues for the
        // next flush.
        if (pass + 1 >= kMaxPasses) {
            report_error("interface did not settle: state keeps changing while rendering");
            break;
        }
    }
}

void RootCore::post_render() {
    // Lists are moved out before they are walked, so callbacks may add to them for the next pass.
    // build appends an element or component after its children, so within a newly built subtree
    // the inner ones get their callbacks first.
    auto elements = std::move(mounted_elements_);
    mounted_elements_.clear();
    for (std::uint32_t id : elements) {
        Inst* el = elements_.find(id);
        if (el == nullptr || !el->on_mounted) continue;
        auto fn = *el->on_mounted;
        fn(ElementRef(weak_from_this(), id));
    }
    auto mounted = std::move(newly_mounted_);
    newly_mounted_.clear();
    for (ComponentState* c : mounted) {
        if (c->alive) c->self->mounted();
    }
    auto rendered = std::move(rendered_);
    rendered_.clear();
    for (ComponentState* c : rendered) {
        c->in_rendered = false;
        if (!c->alive) continue;
        for (std::size_t i = 0; i < c->hooks.size(); ++i) c->hooks[i]->after_render();
    }
    auto hooks = std::move(dirty_hooks_);
    dirty_hooks_.clear();
    // All flags are reset before any hook runs, so a hook dirtied by another one is queued again
    // for the next pass.
    for (Hook* h : hooks) h->queued = false;
    for (Hook* h : hooks) {
        if (h->is_dirty() && h->owner()->state().alive) h->after_render();
    }
}

void RootCore::deliver() {
    if (ops_.empty()) return;
    Batch batch = std::move(ops_);
    ops_.clear();
    if (sink_) sink_(std::move(batch));
}

void RootCore::mark_dirty(ComponentState* c) {
    if (!c->alive) return;
    if (!c->dirty) {
        c->dirty = true;
        dirty_.push_back(c);
    }
    // Asked for even if the component was already queued: it may be left from a flush cut off at
    // kMaxPasses, with no other flush posted.
    schedule_flush();
}

void RootCore::hook_dirty(Hook* h) {
    if (!h->queued) {
        h->queued = true;
        dirty_hooks_.push_back(h);
    }
    schedule_flush();
}

// --- rendering ----------------------------------------------------------

Node RootCore::render_of(ComponentState* c) {
    // Dependencies are gathered anew by each render, so a state no longer read stops causing
    // renders. A suspended component gives a default node and is left with no render dependencies.
    c->render_observer.clear_dependencies();
    if (c->suspended()) return {};
    TrackingScope tracking(&c->render_observer);
    RenderingScope rendering(c->self);
    return c->self->render_node();
}

void RootCore::rerender(ComponentState* c) {
    // Cleared before rendering, so a change made by the render itself marks the component again
    // for another round.
    c->dirty = false;
    Node n = render_of(c);
    std::vector<Node> roots;
    if (n.kind() != Node::Kind::Empty) roots.push_back(std::move(n));
    reconcile(c->inst, std::move(roots));
    if (!c->in_rendered) {
        c->in_rendered = true;
        rendered_.push_back(c);
    }
}

// --- reconciliation -----------------------------------------------------

void RootCore::reconcile(Inst* container, std::vector<Node>&& nodes) {
    // Empty nodes take part as holes: instances without DOM nodes.
    auto& old = container->children;
    const std::size_t n_old = old.size();
    const std::size_t n_new = nodes.size();
    if (n_old == 0 && n_new == 0) return;

    // When every position keeps its key (the usual re-render of a list),
    // key matching gives the same pairs as position: skip the maps.
    bool any_keys = false;
    bool aligned = n_old == n_new;
    for (std::size_t i = 0; i < n_old; ++i) {
        any_keys = any_keys || old[i]->key.has_value();
        aligned = aligned && old[i]->key == nodes[i].key();
    }
    for (const auto& n : nodes) any_keys = any_keys || n.key().has_value();
    // With no old children there is nothing to match a key to.
    if (aligned || n_old == 0) any_keys = false;

    // Only the first child with a given key is matched by key; later ones
    // with the same key fall back to their position.
    std::unordered_map<std::string_view, std::size_t> old_keys;
    std::vector<char> old_keyed(n_old, 0);
    if (any_keys) {
        for (std::size_t j = 0; j < n_old; ++j) {
            if (old[j]->key && old_keys.emplace(*old[j]->key, j).second) old_keyed[j] = 1;
        }
    }
    // Both key tables view strings owned by the old instances and the new nodes. That holds while
    // only the pointers in `old` are moved, and neither table is used once build takes nodes.
    std::unordered_set<std::string_view> new_keys;

    std::vector<InstPtr> next(n_new);
    std::vector<int> from(n_new, -1);
    std::vector<char> taken(n_old, 0);
    for (std::size_t i = 0; i < n_new; ++i) {
        const Node& nd = nodes[i];
        long j = -1;
        bool by_key = false;
        // For old keys a, b, c and new keys c, a, d (same types), this gives from = {2, 0, -1}: c
        // and a are kept, d is built and b is removed.
        if (any_keys && nd.key() && new_keys.insert(*nd.key()).second) {
            by_key = true;
            auto it = old_keys.find(*nd.key());
            if (it != old_keys.end() && !taken[it->second] && same_type(*old[it->second], nd)) {
                j = static_cast<long>(it->second);
            }
        }
        // Unless the keys are aligned, position serves only children without a key or with a
        // repeated one: a node whose key finds no match is built anew, and an old child held by
        // its key is not given away.
        if (!by_key && i < n_old && (aligned || !old_keyed[i]) && !taken[i] &&
            same_type(*old[i], nd)) {
            j = static_cast<long>(i);
        }
        if (j >= 0) {
            taken[static_cast<std::size_t>(j)] = 1;
            from[i] = static_cast<int>(j);
            next[i] = std::move(old[static_cast<std::size_t>(j)]);
        }
    }

    for (std::size_t j = 0; j < n_old; ++j) {
        if (!taken[j]) remove(std::move(old[j]));
    }
    for (std::size_t i = 0; i < n_new; ++i) {
        if (!next[i]) next[i] = build(std::move(nodes[i]), container);
    }
    container->children = std::move(next);

    // Put every child where it belongs, from the right so each anchor is
    // already in its final place. Then patch the children that were kept.
    // Neighbouring new children go out as one run, inserted together.
    const std::uint32_t parent_id = dom_parent(container);
    const std::vector<char> stay = longest_increasing(from);
    std::uint32_t anchor = 0;
    bool anchor_known = false;
    std::vector<const Inst*> run;  // DOM nodes of the run, right to left
    std::uint32_t run_anchor = 0;
    auto end_run = [&] {
        if (run.empty()) return;
        op::Create r{parent_id, run_anchor, {}};
        write_dom(r.nodes, run.back());
        // Neighbouring rows are mostly alike: room for the rest of the run
        // at the first row's size, so ten thousand rows are written without
        // growing the buffers as they go.
        r.nodes.reserve_more_like_these(run.size() - 1);
        for (auto it = run.rbegin() + 1; it != run.rend(); ++it) write_dom(r.nodes, *it);
        emit(std::move(r));
        run.clear();
    };
    std::vector<const Inst*> doms;
    for (std::size_t k = n_new; k-- > 0;) {
        Inst* c = container->children[k].get();
        const bool created = from[k] < 0;
        if (created || !stay[k]) {
            if (!anchor_known) {
                anchor = end_anchor(container);
                anchor_known = true;
            }
            if (created) {
                doms.clear();
                collect_dom(c, doms);
                if (!doms.empty() && run.empty()) run_anchor = anchor;
                run.insert(run.end(), doms.rbegin(), doms.rend());
            } else {
                // `anchor` may be a node of the pending run, which has to be in the page before
                // anything is moved in front of it.
                end_run();
                place(c, parent_id, anchor, false);
            }
        } else if (first_dom(c) != 0) {
            // A child that stays splits the run, as nodes to its left go before it; one without
            // DOM nodes does not. In the case of from = {2, 0, -1} only a stays: d is collected, a
            // sends it out with anchor 0 (in an element, whose end is 0), and c is then moved
            // before a.
            end_run();
        }
        if (std::uint32_t f = first_dom(c)) {
            anchor = f;
            anchor_known = true;
        }
    }
    end_run();
    // Last, because a nested fragment or component finds where it ends by looking at its later
    // siblings, which must be in the tree and in the page by then.
    for (std::size_t i = 0; i < n_new; ++i) {
        if (from[i] >= 0) patch(container->children[i].get(), std::move(nodes[i]));
    }
}

void RootCore::patch(Inst* inst, Node&& node) {
    inst->key = node.key();
    switch (inst->kind) {
        case Node::Kind::Text:
            if (inst->text != node.text()) {
                inst->text = std::move(node.text());
                emit(op::SetText{inst->id, inst->text});
            }
            break;
        case Node::Kind::Raw:
            if (inst->text != node.text()) {
                // Raw HTML is replaced as a whole. The new copy needs its own id, as both are in
                // the page for a moment, and is created before the old is removed, since the old
                // one is its anchor.
                const std::uint32_t old_id = inst->id;
                inst->id = next_id_++;
                inst->text = std::move(node.text());
                emit(op::Create{dom_parent(inst->parent), old_id, subtree_of(inst)});
                emit(op::Remove{old_id});
            }
            break;
        case Node::Kind::Element:
            patch_element(inst, std::move(*node.element()));
            break;
        case Node::Kind::Fragment:
            reconcile(inst, std::move(node.children()));
            break;
        case Node::Kind::Head:
            patch_element(inst->children.front().get(), std::move(*node.element()));
            break;
        case Node::Kind::Component: {
            ComponentState& st = inst->component->state();
            bool changed;
            {
                TrackingScope untracked(nullptr);
                changed = inst->component->accept_props(node.props_slot());
            }
            // A dirty child is rendered here with its new props even if accept_props reports no
            // change, and the round in run_passes then skips it.
            if (changed || st.dirty) rerender(&st);
            break;
        }
        case Node::Kind::Empty:
            break;
    }
}

void RootCore::patch_element(Inst* inst, ElementData&& e) {
    const std::uint32_t id = inst->id;
    for (const auto& a : e.attrs) {
        auto it = std::find_if(inst->attrs.begin(), inst->attrs.end(),
                               [&](const Attr& o) { return o.name == a.name; });
        if (it == inst->attrs.end() || it->value != a.value) emit(op::SetAttr{id, a.name, a.value});
    }
    for (const auto& o : inst->attrs) {
        auto it = std::find_if(e.attrs.begin(), e.attrs.end(),
                               [&](const Attr& a) { return a.name == o.name; });
        if (it == e.attrs.end()) emit(op::RemoveAttr{id, o.name});
    }
    inst->attrs = std::move(e.attrs);

    if (!same_decls(inst->listeners, e.listeners)) emit(op::Listen{id, decls_of(e.listeners)});
    inst->listeners = std::move(e.listeners);
    inst->on_mounted = mount_handler(std::move(e.on_mounted));

    reconcile(inst, std::move(e.children));

    // Properties last: a select's value needs its options in place. They
    // are compared with what the page shows, so the text the user typed,
    // rendered again, writes nothing.
    for (const auto& p : e.props) {
        if (drawn_differs(*inst, p)) emit(op::SetProp{id, p, seen_seq_});
    }
    inst->props = std::move(e.props);
    if (!rendered_props_.empty()) rendered_props_.erase(id);
}

bool RootCore::drawn_differs(const Inst& el, const Prop& p) {
    auto it = std::find_if(el.props.begin(), el.props.end(),
                           [&](const Prop& o) { return o.name == p.name; });
    return it == el.props.end() || it->value != p.value;
}

// Records what the user made a field show. Say "a" was rendered and "ab" typed: props now hold
// "ab" and rendered_props_ keeps "a". If the component then renders "ab", nothing is sent; if it
// renders "a", or does not render, the flush sets the field back to "a". A null `value` reports
// only `checked`.
void RootCore::take_report(std::uint32_t id, const std::string* value, bool checked) {
    Inst* el = elements_.find(id);
    if (el == nullptr || el->props.empty()) return;
    using Value = decltype(Prop::value);
    auto live = [&](const Prop& p) -> std::optional<Value> {
        if (p.name == "value" && value != nullptr && std::holds_alternative<std::string>(p.value))
            return Value(*value);
        if (p.name == "checked" && std::holds_alternative<bool>(p.value)) return Value(checked);
        return std::nullopt;
    };
    bool differs = false;
    for (const auto& p : el->props) {
        auto v = live(p);
        differs = differs || (v && *v != p.value);
    }
    if (!differs) return;
    // The first report after a render keeps that render: it is what the
    // field must show unless its component renders it anew.
    if (rendered_props_.try_emplace(id, el->props).second) {
        stale_fields_.push_back(id);
        schedule_flush();
    }
    for (auto& p : el->props) {
        if (auto v = live(p)) p.value = std::move(*v);
    }
}

void RootCore::write_back(std::uint32_t id) {
    auto it = rendered_props_.find(id);
    if (it == rendered_props_.end()) return;
    std::vector<Prop> rendered = std::move(it->second);
    rendered_props_.erase(it);
    Inst* el = elements_.find(id);
    if (el == nullptr) return;
    for (const auto& p : rendered) {
        if (drawn_differs(*el, p)) emit(op::SetProp{id, p, seen_seq_});
    }
    el->props = std::move(rendered);
}

// Builds the instances of a whole subtree, depth first, without sending it: the caller inserts the
// finished nodes in one op. A Head is the exception and emits its own Create, as it does not sit
// among the caller's nodes.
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
            for (Inst* p = parent; p != nullptr; p = p->parent) {
                if (p->kind == Node::Kind::Component) {
                    parent_component = p->component.get();
                    break;
                }
            }
            // Counts components only: the outermost has depth 0 and one it renders has 1, however
            // many elements lie between. run_passes sorts by it.
            const std::size_t depth = parent_component ? parent_component->state().depth + 1 : 0;
            // create() takes no arguments, so root, parent, depth and props reach the component
            // under construction through this frame.
            ConstructFrame frame{this, parent_component, depth, node.props_slot().get()};
            inst->type = node.component_type();
            {
                ConstructScope constructing(&frame);
                TrackingScope untracked(nullptr);
                inst->component = inst->type->create();
            }
            ComponentState& st = inst->component->state();
            st.inst = inst.get();
            Node rendered = render_of(&st);
            if (rendered.kind() != Node::Kind::Empty) {
                inst->children.push_back(build(std::move(rendered), inst.get()));
            }
            st.in_rendered = true;
            rendered_.push_back(&st);
            newly_mounted_.push_back(&st);
            break;
        }
        case Node::Kind::Empty:
            break;
    }
    return inst;
}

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
    if (inst->on_mounted) mounted_elements_.push_back(inst->id);
}

void RootCore::remove(InstPtr inst) {
    std::vector<const Inst*> doms;
    collect_dom(inst.get(), doms);
    // One op for each outermost DOM node is enough, as its descendants leave the page with it. The
    // instance then goes to the graveyard, since the queues may still point to components in it.
    for (const Inst* d : doms) emit(op::Remove{d->id});
    unmount_tree(inst.get());
    graveyard_.push_back(std::move(inst));
}

void RootCore::unmount_tree(Inst* inst) {
    switch (inst->kind) {
        case Node::Kind::Component: {
            ComponentState& st = inst->component->state();
            {
                TrackingScope untracked(nullptr);
                inst->component->unmount();
            }
            // From here on mark_dirty ignores the component and the queues skip it. unmount() ran
            // before this, while its tasks and hooks were still in place.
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
            // Reached at any depth: this element is in the document head, so removing the nodes
            // around the Head does not take it along.
            emit(op::Remove{inst->children.front()->id});
            break;
        default:
            break;
    }
    for (auto& c : inst->children) unmount_tree(c.get());
}

void RootCore::place(Inst* inst, std::uint32_t parent, std::uint32_t before, bool create) {
    std::vector<const Inst*> doms;
    collect_dom(inst, doms);
    // In document order, each before the same anchor: nodes 5 and 6 put before 9 give 5, 9 and
    // then 5, 6, 9.
    for (const Inst* d : doms) {
        if (create) {
            emit(op::Create{parent, before, subtree_of(d)});
        } else {
            emit(op::Move{parent, before, d->id});
        }
    }
}

// --- tree geometry --------------------------------------------------------

std::uint32_t RootCore::dom_parent(const Inst* container) const {
    for (const Inst* c = container; c != nullptr; c = c->parent) {
        if (c->kind == Node::Kind::Element) return c->id;
        if (c->kind == Node::Kind::Head) return kHeadId;
        if (c == top_.get()) return kMountId;
    }
    return kMountId;
}

std::uint32_t RootCore::end_anchor(const Inst* container) const {
    // 0 means the end of the parent. A fragment or component has no end of its own in the page, so
    // its last child goes before whatever follows it.
    if (container->kind == Node::Kind::Element || container == top_.get()) return 0;
    return next_anchor(container);
}

std::uint32_t RootCore::next_anchor(const Inst* inst) const {
    // Looks through the later siblings for a DOM node and, finding none, goes on behind the parent
    // if that has no DOM node itself. For a fragment followed by an Empty and an element with id 7
    // the answer is 7; if nothing follows within the enclosing element it is 0.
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
        if (p->kind == Node::Kind::Element || p->kind == Node::Kind::Head || p == top_.get())
            return 0;
        x = p;
    }
    return 0;
}

// 0 says that there is no DOM node, which is the case for an Empty, a Head or a fragment holding
// only those.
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

void RootCore::write_dom(Subtrees& out, const Inst* inst) {
    if (inst->kind == Node::Kind::Text) {
        out.text(inst->id, inst->text);
        return;
    }
    if (inst->kind == Node::Kind::Raw) {
        out.raw(inst->id, inst->text);
        return;
    }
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
        out.push_back(op::Create{kHeadId, 0, subtree_of(inst->children.front().get())});
        return;
    }
    for (const auto& c : inst->children) collect_heads(c.get(), out);
}

// Describes the mounted tree for a page that holds none of it: head elements first, then all
// top-level nodes in one Create. The ids are those of the live instances, so later ops still fit.
// ops_ is left as it is.
Batch RootCore::snapshot() const {
    Batch out;
    if (!top_) return out;
    collect_heads(top_.get(), out);
    op::Create all{kMountId, 0, {}};
    for_each_dom(top_.get(), [&](const Inst* d) { write_dom(all.nodes, d); });
    if (all.nodes.root_count() != 0) out.push_back(std::move(all));
    return out;
}

// --- events, scripts, rectangles ----------------------------------------

void RootCore::dispatch(const EventMessage& m) {
    auto keep = shared_from_this();
    RootScope scope(this);
    TrackingScope untracked(nullptr);
    Event e = m.event;
    if (m.target != 0) e.target = ElementRef(weak_from_this(), m.target);
    if (m.field_seq != 0) {
        // Keeps the highest number: 5 arriving after 7 leaves 7. It is sent along with each
        // SetProp.
        seen_seq_ = std::max(seen_seq_, m.field_seq);
        // Before the handlers run, so that a render they cause is compared with what the field
        // shows now.
        if (m.target != 0) take_report(m.target, &m.event.value, m.event.checked);
        for (std::uint32_t id : m.unchecked) take_report(id, nullptr, false);
    }
    for (std::uint32_t id : m.path) {
        Inst* el = elements_.find(id);
        if (el == nullptr) continue;
        // Copies, because a handler can mount a root and so flush at once, which may replace these
        // listeners or remove `el`. Each id in the path is looked up only when its turn comes, and
        // those gone by then are passed over.
        std::vector<std::function<void(const Event&)>> handlers;
        for (const auto& l : el->listeners) {
            if (l.type == e.type) handlers.push_back(l.handler);
        }
        e.current = ElementRef(weak_from_this(), id);
        for (auto& h : handlers) h(e);
    }
}

void RootCore::enqueue_script(Op op) {
    if (in_flush_) {
        ops_.push_back(std::move(op));
        return;
    }
    // Held until the flush has rendered what is already dirty, so the script meets the updated
    // page. Within a flush it goes directly behind the ops emitted so far, and keeps its place
    // among them.
    held_scripts_.push_back(std::move(op));
    schedule_flush();
}

void RootCore::queue_script(std::string js) { enqueue_script(op::Script{0, std::move(js)}); }

void RootCore::queue_eval(std::string js, std::function<void(ScriptResult)> done) {
    const std::uint64_t id = next_eval_++;
    evals_.emplace(id, std::move(done));
    enqueue_script(op::Script{id, std::move(js)});
}

void RootCore::query_rect(std::uint32_t id, std::function<void(RectResult)> done) {
    if (elements_.find(id) == nullptr) {
        done(std::unexpected(std::string("element is not mounted")));
        return;
    }
    const std::uint64_t qid = next_rect_++;
    rects_.emplace(qid, std::move(done));
    enqueue_script(op::RectQuery{qid, id});
}

void RootCore::resolve_script(std::uint64_t id, ScriptResult result) {
    auto it = evals_.find(id);
    if (it == evals_.end()) return;
    // Taken out before the call, so the callback may queue further scripts and a second reply with
    // this id finds nothing.
    auto done = std::move(it->second);
    evals_.erase(it);
    done(std::move(result));
}

void RootCore::query_scroll(std::uint32_t id, std::function<void(ScrollResult)> done) {
    if (elements_.find(id) == nullptr) {
        done(std::unexpected(std::string("element is not mounted")));
        return;
    }
    const std::uint64_t qid = next_rect_++;
    scrolls_.emplace(qid, std::move(done));
    enqueue_script(op::ScrollQuery{qid, id});
}

void RootCore::element_action(std::uint32_t id, op::ElementAction::Kind kind, double value) {
    if (elements_.find(id) == nullptr) return;
    enqueue_script(op::ElementAction{kind, id, value});
}

void RootCore::resolve_scroll(std::uint64_t id, ScrollResult result) {
    auto it = scrolls_.find(id);
    if (it == scrolls_.end()) return;
    auto done = std::move(it->second);
    scrolls_.erase(it);
    done(std::move(result));
}

void RootCore::resolve_rect(std::uint64_t id, RectResult result) {
    auto it = rects_.find(id);
    if (it == rects_.end()) return;
    auto done = std::move(it->second);
    rects_.erase(it);
    done(std::move(result));
}

void RootCore::page_replaced() {
    // A new page numbers its reports afresh and holds what it was sent.
    seen_seq_ = 0;
    // The kept renders go back into the instances in place of the values typed into the old page,
    // so a snapshot taken afterwards shows what was rendered and no field waits to be written
    // back.
    for (auto& [id, rendered] : rendered_props_) {
        if (Inst* el = elements_.find(id)) el->props = std::move(rendered);
    }
    rendered_props_.clear();
    stale_fields_.clear();
}

void RootCore::fail_pending(const std::string& reason) {
    // All three tables are emptied before the first callback runs, so a query started from one of
    // them waits for its own reply and does not fail with the others.
    auto evals = std::move(evals_);
    evals_.clear();
    auto rects = std::move(rects_);
    rects_.clear();
    auto scrolls = std::move(scrolls_);
    scrolls_.clear();
    for (auto& [id, done] : evals) done(std::unexpected(reason));
    for (auto& [id, done] : rects) done(std::unexpected(reason));
    for (auto& [id, done] : scrolls) done(std::unexpected(reason));
}

}  // namespace tessarin::ui::detail
