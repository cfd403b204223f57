/*
 * Connects components and their hooks to the root that drives them. While the root constructs a
 * component, a per-thread frame supplies its root, parent, depth and props, so a ConstructScope
 * must be active before the constructor runs. Later, a changed dependency goes back to the root,
 * which queues either the single hook or the whole component, provided the component is still
 * alive. Contexts are stored per component and looked up through the parent chain.
 */
#include "ui/engine/component.h"

#include <stdexcept>

#include "ui/engine/detail/construct.h"
#include "ui/engine/detail/root_core.h"
#include "ui/engine/server_data.h"

namespace tessarin::ui {

namespace detail {

namespace {
thread_local const ConstructFrame* t_frame = nullptr;
thread_local const ComponentBase* t_rendering = nullptr;
}  // namespace

// Saves the frame it replaces and restores it on destruction, so nested scopes must end in reverse
// order.
ConstructScope::ConstructScope(const ConstructFrame* frame) : previous_(t_frame) {
    t_frame = frame;
}
ConstructScope::~ConstructScope() { t_frame = previous_; }

RenderingScope::RenderingScope(const ComponentBase* c) : previous_(t_rendering) { t_rendering = c; }
RenderingScope::~RenderingScope() { t_rendering = previous_; }

const ComponentBase* rendering_component() { return t_rendering; }

// Null outside construction, which Component turns into a std::logic_error.
PropsBox* constructing_props() { return t_frame ? t_frame->props : nullptr; }

RootCore* root_of(const ComponentBase* c) { return c->state().root; }

void server_fetch_started(const ComponentBase* owner) { owner->state().root->fetch_started(); }

void server_fetch_ended(const ComponentBase* owner) { owner->state().root->fetch_ended(); }

}  // namespace detail

// Counts as one running fetch for as long as it lives. The weak pointer keeps the hold from
// extending the life of the root.
RenderHold::RenderHold(const ComponentBase* owner) : root_(owner->state().root->weak_from_this()) {
    owner->state().root->fetch_started();
}

// A task cancelled as its root goes down ends here with the root already
// gone: then there is nothing left to count.
RenderHold::~RenderHold() {
    if (auto root = root_.lock()) root->fetch_ended();
}

namespace detail {

void suspension_changed(const ComponentBase* owner) {
    auto& st = owner->state();
    if (st.alive) st.root->mark_dirty(&st);
}

// Only this hook is queued, so a changed watcher or effect does not by itself render the
// component. RenderObserver, below, marks the whole component instead.
void Hook::dependency_changed() {
    dirty_ = true;
    auto& st = owner_->state();
    if (st.alive) st.root->hook_dirty(this);
}

void RenderObserver::dependency_changed() {
    if (owner_->alive) owner_->root->mark_dirty(owner_);
}

// `alive` goes first, so that cancelled tasks and stopping hooks cannot queue work on the root.
// All hooks are stopped before any is destroyed.
ComponentState::~ComponentState() {
    alive = false;
    tasks.cancel_all();
    for (auto& h : hooks) h->stop();
    hooks.clear();
}

// One suspending hook is enough to make render_of() return an empty node for the whole component.
bool ComponentState::suspended() const {
    for (const auto& h : hooks) {
        if (h->suspends()) return true;
    }
    return false;
}

}  // namespace detail

// Runs before the members of derived classes are initialised, so state_ already exists when their
// initialisers add hooks, provide contexts or spawn tasks.
ComponentBase::ComponentBase() {
    const detail::ConstructFrame* frame = detail::t_frame;
    if (frame == nullptr) {
        throw std::logic_error("components are created by the layer: use component<C>(props)");
    }
    state_ =
        std::make_unique<detail::ComponentState>(frame->root, this, frame->parent, frame->depth);
}

ComponentBase::~ComponentBase() = default;

// Untracked, so that a signal read while the task is being started does not become a dependency of
// the calling render or effect.
void ComponentBase::spawn(Task<void> task) const {
    detail::TrackingScope untracked(nullptr);
    state_->tasks.spawn(std::move(task));
}

void ComponentBase::spawn(const TaskSlot& slot, Task<void> task) const {
    detail::TrackingScope untracked(nullptr);
    state_->tasks.spawn(std::move(task), slot);
}

void ComponentBase::effect(std::function<void()> fn) const {
    add_hook(std::make_unique<detail::Effect>(this, std::move(fn)));
}

const std::string& ComponentBase::start_path() const { return state_->root->options().start_path; }

// Holds one value per type: providing the same type again replaces the earlier value. No component
// is marked dirty by this.
void ComponentBase::put_context(std::type_index type, std::shared_ptr<void> value) const {
    for (auto& [t, v] : state_->contexts) {
        if (t == type) {
            v = std::move(value);
            return;
        }
    }
    state_->contexts.emplace_back(type, std::move(value));
}

// Starts at the component itself, so its own value hides one of the same type provided further up.
// Null means that no component on the way to the top has one.
std::shared_ptr<void> ComponentBase::get_context(std::type_index type) const {
    for (const ComponentBase* c = this; c != nullptr; c = c->state_->parent) {
        for (const auto& [t, v] : c->state_->contexts) {
            if (t == type) return v;
        }
    }
    return nullptr;
}

void ComponentBase::add_hook(std::unique_ptr<detail::Hook> hook) const {
    state_->hooks.push_back(std::move(hook));
}

ServerDataStore& ComponentBase::server_data_store() const { return state_->root->store(); }

}  // namespace tessarin::ui
