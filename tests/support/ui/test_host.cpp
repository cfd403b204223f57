/*
 * Plays the page for a component under test: what Root sends out lands in an in-memory DOM, and
 * what a page would send back is built here by hand. Outgoing batches arrive in apply(), which
 * updates the DOM and keeps scripts and measurement queries under their ids until the test answers
 * or fails them. Events travel the other way through fire() or window_keydown(), which work out
 * the listener path from the DOM and dispatch it to Root. Both directions end in settle(), so a
 * test can inspect the DOM as soon as a helper returns.
 */
#include "support/ui/test_host.h"

#include <algorithm>
#include <stdexcept>

namespace tessarin::ui {

// The batch callback captures `this`, so the host must stay at one address. root_ is declared last
// in the class: the DOM and the lists that apply() writes to already exist should Root send a
// batch while it is being built.
TestHost::TestHost(std::string start_path)
    : scope_(&executor_),
      dom_(std::make_unique<MemoryDom>()),
      root_(std::make_unique<Root>(
          executor_, [this](Batch b) { apply(std::move(b)); },
          RootOptions{std::move(start_path)})) {}

// Root goes first, while the DOM, the request lists and the executor scope are still alive for
// whatever its teardown touches.
TestHost::~TestHost() { root_.reset(); }

void TestHost::mount_node(Node root) {
    root_->mount_node(std::move(root));
    settle();
}

void TestHost::unmount() {
    root_->unmount();
    settle();
}

void TestHost::settle() { executor_.run_until_idle(); }

void TestHost::advance(std::chrono::milliseconds by) { executor_.advance(by); }

bool TestHost::settle_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return executor_.run_until(done, timeout);
}

// Sorts a batch by who consumes it. Queries wait for an answer by id, element actions become host
// state, and the remaining operations collect for take_ops().
void TestHost::apply(Batch batch) {
    // The DOM must see the whole batch first, because the loop below moves operations out of it.
    dom_->apply(batch);
    for (auto& o : batch) {
        if (auto* s = std::get_if<op::Script>(&o)) {
            scripts_.push_back({s->eval_id, s->js});
            // Id 0 expects no answer, so such a script is recorded but never becomes pending.
            if (s->eval_id != 0) open_evals_.push_back(s->eval_id);
        } else if (auto* q = std::get_if<op::RectQuery>(&o)) {
            open_rects_.push_back({q->query_id, q->id});
        } else if (auto* g = std::get_if<op::ScrollQuery>(&o)) {
            open_scrolls_.push_back({g->query_id, g->id});
        } else if (auto* a = std::get_if<op::ElementAction>(&o)) {
            switch (a->kind) {
                case op::ElementAction::Kind::Focus:
                    focused_ = a->id;
                    break;
                case op::ElementAction::Kind::Blur:
                    // A late blur of another element must not clear the focus: focus 5, focus 8,
                    // blur 5 leaves 8 focused.
                    if (focused_ == a->id) focused_ = 0;
                    break;
                case op::ElementAction::Kind::ScrollIntoView:
                    scrolled_.push_back(a->id);
                    break;
                case op::ElementAction::Kind::SetScrollTop:
                    scroll_tops_.push_back({a->id, a->value});
                    break;
            }
        } else {
            ops_.push_back(std::move(o));
        }
    }
}

// Dispatches one event and reports what the page would have done with it. The path runs from the
// target outwards and holds just the elements that listen for this type; Root gets it in a single
// message.
Fired TestHost::fire(const MemNode* el, Event e) {
    if (el == nullptr) throw std::invalid_argument("no element to fire the event at");
    // The same walk as the page's bridge: from the target up, every element
    // with a listener of this type, until one stops propagation.
    EventMessage m;
    m.target = el->id();
    // As the page does: every event of a field reports its live state.
    if (el->tag() == "input" || el->tag() == "textarea" || el->tag() == "select") {
        // One counter serves all fields, so reports are numbered across the document: the first is
        // 1, and a later one from another field is 2. The DOM node is told the same number that
        // goes into the message.
        m.field_seq = ++field_reports_;
        MemoryDom::note_report(*dom_->find(el->id()), m.field_seq);
    }
    // The element's live state replaces any value or checked flag the caller put in the event; the
    // tag is filled in only when left empty.
    e.value = el->value();
    if (e.target_tag.empty()) e.target_tag = el->tag();
    e.checked = el->checked();
    Fired fired;
    // The mount point itself is not visited, so a listener there would not count.
    for (const MemNode* n = el; n != nullptr && n != &dom_->mount(); n = n->parent()) {
        bool has = false;
        bool stop = false;
        for (const auto& l : n->listeners()) {
            if (l.type != e.type) continue;
            has = true;
            if (l.options.prevent_default) fired.default_prevented = true;
            if (e.type == EventType::KeyDown || e.type == EventType::WindowKeyDown) {
                for (const auto& k : l.options.prevent_keys) {
                    if (k.matches(e)) fired.default_prevented = true;
                }
            }
            // Stopping takes effect after the whole element is examined, so the element that stops
            // is still in the path. With listeners on a button, its div and an outer section, a
            // stop on the div gives two handlers and the section is not reached.
            stop = stop || l.options.stop_propagation;
        }
        if (has) m.path.push_back(n->id());
        if (stop) break;
    }
    // Counted before dispatch, since handlers may re-render and change the tree. The event is
    // moved only now because the walk above still read its type and key.
    fired.handlers = m.path.size();
    m.event = std::move(e);
    root_->dispatch(m);
    settle();
    return fired;
}

Fired TestHost::fire(const MemNode* el, EventType type, Event e) {
    e.type = type;
    return fire(el, std::move(e));
}

namespace {
// Collects in document order, parents before their children. The starting node is not tested
// itself.
void collect_window_keys(const MemNode& n, std::vector<const MemNode*>& out) {
    for (const MemNode* c : n.children()) {
        if (c->listener(EventType::WindowKeyDown) != nullptr) out.push_back(c);
        collect_window_keys(*c, out);
    }
}
}  // namespace

// Unlike fire(), this does not bubble from a target: the listening elements are gathered from the
// whole tree, the message gets no target, and stop_propagation is not consulted.
Fired TestHost::window_keydown(std::string key, Modifiers mods) {
    Event e;
    e.type = EventType::WindowKeyDown;
    e.key = std::move(key);
    e.ctrl = mods.ctrl;
    e.shift = mods.shift;
    e.alt = mods.alt;
    e.meta = mods.meta;
    e.target_tag = "body";
    std::vector<const MemNode*> holders;
    collect_window_keys(dom_->mount(), holders);
    EventMessage m;
    Fired fired;
    for (const MemNode* n : holders) {
        // Cannot be null, as the collection kept only nodes that have this listener.
        const ListenerDecl* l = n->listener(EventType::WindowKeyDown);
        if (l->options.prevent_default) fired.default_prevented = true;
        for (const auto& k : l->options.prevent_keys) {
            if (k.matches(e)) fired.default_prevented = true;
        }
        m.path.push_back(n->id());
    }
    fired.handlers = m.path.size();
    m.event = std::move(e);
    root_->dispatch(m);
    settle();
    return fired;
}

namespace {
Event pointer(EventType type, double x, double y, int button, Modifiers mods = {}) {
    Event e;
    e.type = type;
    e.client_x = x;
    e.client_y = y;
    e.button = button;
    e.ctrl = mods.ctrl;
    e.shift = mods.shift;
    e.alt = mods.alt;
    e.meta = mods.meta;
    return e;
}
}  // namespace

Fired TestHost::click(const MemNode* el, double x, double y, int button, Modifiers m) {
    return fire(el, pointer(EventType::Click, x, y, button, m));
}
Fired TestHost::contextmenu(const MemNode* el, double x, double y) {
    return fire(el, pointer(EventType::ContextMenu, x, y, 2));
}
Fired TestHost::mousedown(const MemNode* el, double x, double y, int button) {
    return fire(el, pointer(EventType::MouseDown, x, y, button));
}
Fired TestHost::mousemove(const MemNode* el, double x, double y) {
    return fire(el, pointer(EventType::MouseMove, x, y, 0));
}
Fired TestHost::mouseup(const MemNode* el, double x, double y, int button) {
    return fire(el, pointer(EventType::MouseUp, x, y, button));
}

Fired TestHost::keydown(const MemNode* el, std::string key, Modifiers m) {
    Event e;
    e.type = EventType::KeyDown;
    e.key = std::move(key);
    e.ctrl = m.ctrl;
    e.shift = m.shift;
    e.alt = m.alt;
    e.meta = m.meta;
    return fire(el, std::move(e));
}

// The new text goes into the element rather than the event, because fire() copies the value from
// the element and would overwrite one set here. The null check comes first since the element is
// dereferenced before fire() can test it.
Fired TestHost::input(MemNode* el, std::string value) {
    if (el == nullptr) throw std::invalid_argument("no element to type into");
    dom_->set_live_property(*el, Prop{"value", std::move(value)});
    Event e;
    e.type = EventType::Input;
    return fire(el, std::move(e));
}

Fired TestHost::change(MemNode* el, std::string value) {
    if (el == nullptr) throw std::invalid_argument("no element to change");
    dom_->set_live_property(*el, Prop{"value", std::move(value)});
    Event e;
    e.type = EventType::Change;
    return fire(el, std::move(e));
}

Fired TestHost::change_checked(MemNode* el, bool checked) {
    if (el == nullptr) throw std::invalid_argument("no element to change");
    dom_->set_live_property(*el, Prop{"checked", checked});
    Event e;
    e.type = EventType::Change;
    return fire(el, std::move(e));
}

// Filters the full script log, so requests come out in the order they were made; answered ones
// stay in scripts().
std::vector<ScriptRequest> TestHost::pending_evals() const {
    std::vector<ScriptRequest> out;
    for (const auto& s : scripts_) {
        if (s.eval_id != 0 &&
            std::find(open_evals_.begin(), open_evals_.end(), s.eval_id) != open_evals_.end()) {
            out.push_back(s);
        }
    }
    return out;
}

// The id is struck off before Root hears the answer, so code resumed by it no longer sees the
// request as pending. An id that is not open is still passed on to Root.
void TestHost::resolve_eval(std::uint64_t eval_id, nlohmann::json value) {
    std::erase(open_evals_, eval_id);
    root_->resolve_script(eval_id, std::move(value));
    settle();
}

void TestHost::fail_eval(std::uint64_t eval_id, std::string error) {
    std::erase(open_evals_, eval_id);
    root_->resolve_script(eval_id, std::unexpected(std::move(error)));
    settle();
}

// Returns a copy, so a test can loop over it and resolve each entry while the host's own list
// shrinks.
std::vector<RectRequest> TestHost::pending_rects() const { return open_rects_; }

void TestHost::resolve_rect(std::uint64_t query_id, Rect rect) {
    std::erase_if(open_rects_, [&](const RectRequest& r) { return r.query_id == query_id; });
    root_->resolve_rect(query_id, rect);
    settle();
}

void TestHost::fail_rect(std::uint64_t query_id, std::string error) {
    std::erase_if(open_rects_, [&](const RectRequest& r) { return r.query_id == query_id; });
    root_->resolve_rect(query_id, std::unexpected(std::move(error)));
    settle();
}

void TestHost::resolve_scroll(std::uint64_t query_id, ScrollMetrics metrics) {
    std::erase_if(open_scrolls_, [&](const RectRequest& r) { return r.query_id == query_id; });
    root_->resolve_scroll(query_id, metrics);
    settle();
}

void TestHost::fail_scroll(std::uint64_t query_id, std::string error) {
    std::erase_if(open_scrolls_, [&](const RectRequest& r) { return r.query_id == query_id; });
    root_->resolve_scroll(query_id, std::unexpected(std::move(error)));
    settle();
}

// Looks the id up on each call instead of keeping a pointer, which would dangle once the element
// is removed.
MemNode* TestHost::focused() const { return focused_ == 0 ? nullptr : dom_->find(focused_); }

// An element scrolled twice is listed twice; ids that no longer resolve are skipped.
std::vector<MemNode*> TestHost::scrolled_into_view() const {
    std::vector<MemNode*> out;
    for (std::uint32_t id : scrolled_) {
        if (MemNode* n = dom_->find(id)) out.push_back(n);
    }
    return out;
}

// Hands over the collected operations and leaves an empty batch, so the next call starts from
// here. Element actions and scroll queries are not among them either.
Batch TestHost::take_ops() { return std::exchange(ops_, {}); }

}  // namespace tessarin::ui
