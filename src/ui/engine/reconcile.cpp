// RootCore's reconciling: a component's new children against its mounted
// ones, and an element's new attributes, listeners and properties against
// what the page shows.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ui/engine/detail/root_core.h"
#include "ui/engine/detail/root_core_parts.h"

namespace tessarin::ui::detail {

namespace {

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

std::vector<ListenerDecl> decls_of(const std::vector<Listener>& listeners) {
    std::vector<ListenerDecl> out;
    out.reserve(listeners.size());
    for (const auto& l : listeners) out.push_back({l.type, l.options});
    return out;
}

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
    std::unordered_set<std::string_view> new_keys;

    std::vector<InstPtr> next(n_new);
    std::vector<int> from(n_new, -1);
    std::vector<char> taken(n_old, 0);
    for (std::size_t i = 0; i < n_new; ++i) {
        const Node& nd = nodes[i];
        long j = -1;
        bool by_key = false;
        if (any_keys && nd.key() && new_keys.insert(*nd.key()).second) {
            by_key = true;
            auto it = old_keys.find(*nd.key());
            if (it != old_keys.end() && !taken[it->second] && same_type(*old[it->second], nd)) {
                j = static_cast<long>(it->second);
            }
        }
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
                end_run();
                place(c, parent_id, anchor, false);
            }
        } else if (first_dom(c) != 0) {
            end_run();
        }
        if (std::uint32_t f = first_dom(c)) {
            anchor = f;
            anchor_known = true;
        }
    }
    end_run();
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
    // An element kept from the last render that only now asks for its
    // handle (a row whose markup moved the handle onto it) gets it after
    // this render, as a new one would; a handler it already had is not
    // called again.
    const bool had_handler = inst->on_mounted != nullptr;
    inst->on_mounted = mount_handler(std::move(e.on_mounted));
    if (!had_handler && inst->on_mounted) mounted_elements_.push_back(id);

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

}  // namespace tessarin::ui::detail
