#pragma once

// Components: classes that render a Node tree from their property record and
// their reactive state.
//
//   struct AccountSectionProps {
//       std::string account_id;
//       std::string account_name;
//       bool operator==(const AccountSectionProps&) const = default;
//   };
//
//   class AccountSection : public ui::Component<AccountSectionProps> {
//   public:
//       ui::Node render() const override {
//           return div({cls("py-2")},
//                      span({cls("truncate")}, props().account_name),
//                      button({disabled(syncing.get()), on_click([this] { start_sync(); })},
//                             syncing.get() ? "↻" : "↻ Sync All"));
//       }
//   private:
//       void start_sync() const { spawn([this] { return sync(); }); }
//       ui::Task<void> sync() const;
//       ui::Signal<bool> syncing{false};                    // state: members
//       ui::Signal<std::optional<std::string>> status;
//   };
//
//   ... component<AccountSection>({.account_id = a.id, .account_name = a.name})
//
// Rules:
// - A component is default-constructible. Its constructor (and member
//   initialisers) may already call props(), use_context(), provide_context(),
//   watch(), effect(), use_server_data(), use_resource() and spawn().
// - render() is const and must not write state; it runs whenever a signal
//   it read was set or its parent hands it different props. A parent's
//   render hands every child new props; a child whose props compare equal
//   (Props::operator==; Callback and Signal members by identity) is skipped.
// - Children reconcile by position and type, or by key where given. A child
//   of the same type at the same place (or key) keeps its instance and its
//   state and receives the new props; props_changed(previous) runs first.
// - Tasks spawned by a component are cancelled when it unmounts, never when
//   its props change.
// - Everything here runs on the interface thread.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "ui/engine/detail/hook.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::ui {

struct NoProps {
    bool operator==(const NoProps&) const = default;
};

template <class T>
class ServerData;
class ServerDataStore;

namespace detail {
class RootCore;
struct ComponentState;
struct ComponentType {
    const char* name;
    std::unique_ptr<ComponentBase> (*create)();
};
// The props of the component under construction (set by the layer).
PropsBox* constructing_props();
RootCore* root_of(const ComponentBase* c);
}  // namespace detail

class ComponentBase {
public:
    ComponentBase();
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;
    virtual ~ComponentBase();

    // After the first render's DOM changes are queued (children before
    // parents). Element handles from on_mounted() are valid from here on.
    virtual void mounted() {}
    // Before the component leaves the tree; its tasks are cancelled right
    // after.
    virtual void unmount() {}

    // --- used by the layer ---
    virtual Node render_node() const = 0;
    // Stores new props when they differ; true when they did.
    virtual bool accept_props(std::unique_ptr<detail::PropsBox>& props) = 0;
    detail::ComponentState& state() const { return *state_; }
    std::shared_ptr<void> get_context(std::type_index type) const;

protected:
    // Starts a task owned by this component. Prefer the callable form for
    // lambdas: spawn([this] { return load(); }) keeps the lambda alive as long
    // as the task (a coroutine lambda called as a temporary would leave its
    // captures dangling).
    void spawn(Task<void> task) const;
    template <class F>
    requires std::is_invocable_r_v<Task<void>, F&> void spawn(F fn) const {
        spawn([](F f) -> Task<void> { co_await f(); }(std::move(fn)));
    }
    // The same, in a slot of this component: the task the slot held is
    // cancelled (destroyed without resuming) first.
    //   spawn(load_slot_, [this] { return load(); });
    void spawn(const TaskSlot& slot, Task<void> task) const;
    template <class F>
    requires std::is_invocable_r_v<Task<void>, F&> void spawn(const TaskSlot& slot, F fn) const {
        spawn(slot, [](F f) -> Task<void> { co_await f(); }(std::move(fn)));
    }

    // Makes `value` available to this component and everything below it,
    // found by its type.
    template <class T>
    void provide_context(T value) const {
        put_context(typeid(T), std::make_shared<T>(std::move(value)));
    }
    // The value of type T provided by the nearest component at or above this
    // one; throws std::logic_error when there is none.
    template <class T>
    T use_context() const {
        auto found = find_context<T>();
        if (!found)
            throw std::logic_error(std::string("no context value of type ") + typeid(T).name());
        return *found;
    }
    template <class T>
    std::optional<T> find_context() const {
        auto p = get_context(typeid(T));
        if (!p) return std::nullopt;
        return *static_cast<const T*>(p.get());
    }

    // watch(deps, fn): after the first render, and after any later render
    // or flush in which deps() gives a different value (operator==), calls
    // fn(value). Signals read by deps() are tracked; fn runs untracked.
    //   watch([this] { return props().account_id; },
    //         [this](const std::string&) { spawn([this] { return load(); }); });
    template <class D, class F>
    void watch(D deps, F fn) const {
        add_hook(std::make_unique<detail::Watcher<D, F>>(this, std::move(deps), std::move(fn)));
    }
    // effect(fn): runs fn after the first render and again in the flush
    // after any signal it read was set.
    void effect(std::function<void()> fn) const;

    // The server-data hook (see server_data.h).
    template <class F, class S = std::nullptr_t>
    auto use_server_data(F fetch, S serialize = nullptr) const
        -> ServerData<typename std::invoke_result_t<F&>::value_type>;

    // A server read for a key, with its value and load state (see resource.h).
    template <class KF, class F>
    auto use_resource(KF key, F fetch) const;

    // The path the interface started at: "/" in the window, the request's
    // path in a page rendered by the string host.
    const std::string& start_path() const;

private:
    friend class detail::RootCore;
    void put_context(std::type_index type, std::shared_ptr<void> value) const;
    void add_hook(std::unique_ptr<detail::Hook> hook) const;
    ServerDataStore& server_data_store() const;

    std::unique_ptr<detail::ComponentState> state_;
};

template <class Props = NoProps>
class Component : public ComponentBase {
public:
    using props_type = Props;

    Component() : props_(take_props()) {}

    const Props& props() const { return props_; }

    virtual Node render() const = 0;
    // New props arrived from the parent (they differ from `previous`); the
    // render follows.
    virtual void props_changed(const Props& previous) { (void)previous; }

    Node render_node() const final { return render(); }
    bool accept_props(std::unique_ptr<detail::PropsBox>& incoming) final {
        auto& box = static_cast<detail::PropsOf<Props>&>(*incoming);
        if (box.value == props_) return false;
        Props previous = std::exchange(props_, std::move(box.value));
        props_changed(previous);
        return true;
    }

private:
    static Props take_props() {
        auto* box = detail::constructing_props();
        if (box == nullptr) {
            throw std::logic_error("components are created by the layer: use component<C>(props)");
        }
        return std::move(static_cast<detail::PropsOf<Props>*>(box)->value);
    }
    Props props_;
};

namespace detail {
template <class C>
const ComponentType* component_type() {
    static const ComponentType type{
        typeid(C).name(), []() -> std::unique_ptr<ComponentBase> { return std::make_unique<C>(); }};
    return &type;
}
}  // namespace detail

namespace detail {
// Context lookup from outside a component's own code (builders such as link_to).
template <class T>
std::optional<T> context_of(const ComponentBase& c) {
    auto p = c.get_context(typeid(T));
    if (!p) return std::nullopt;
    return *static_cast<const T*>(p.get());
}
}  // namespace detail

// A component node: component<Sidebar>(), component<FolderTree>({.account_id = id}).
template <class C>
Node component(typename C::props_type props = {}) {
    static_assert(std::is_base_of_v<ComponentBase, C>);
    return Node::make_component(
        detail::component_type<C>(),
        std::make_unique<detail::PropsOf<typename C::props_type>>(std::move(props)));
}

}  // namespace tessarin::ui
