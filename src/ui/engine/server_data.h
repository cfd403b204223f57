#pragma once

// The server-data hook: a read whose result the component needs before it
// can show anything.
//
//   class Sidebar : public ui::Component<> {
//       ui::Signal<std::uint32_t> refresh = use_context<ui::Signal<std::uint32_t>>();
//       ui::ServerData<AccountsResult> accounts = use_server_data(
//           [this]() -> ui::Task<AccountsResult> {
//               refresh.get();                          // a dependency
//               co_return co_await server_fns::list_accounts();
//           },
//           [](const AccountsResult& r) { return models::accounts_to_cbor(r); });
//       ui::Node render() const override { ... accounts.value() ... }
//   };
//
// - The fetch starts after the component's first render. While a fetch is
//   pending — the first one and every repeated one — the component is
//   suspended: it renders nothing (no fallback) and render() is not called,
//   so render() may use value() freely.
// - Signals read by the fetch before its first suspension are its
//   dependencies; when one is set, the pending fetch (if any) is dropped and
//   a new one starts.
// - Each result, passed through `serialize` (bytes, e.g. CBOR), replaces the
//   bytes in the ServerDataStore slot that the hook reserved when it was
//   created. Without a serializer the slot stays empty.
// - The string host runs its executor until no fetch is pending before it
//   writes the page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/engine/component.h"
#include "ui/engine/task.h"

namespace tessarin::ui {

// The results of server-data reads, one slot per hook in the order the
// hooks were created.
class ServerDataStore {
public:
    std::size_t reserve() {
        slots_.emplace_back();
        return slots_.size() - 1;
    }
    void set(std::size_t slot, std::vector<std::uint8_t> bytes) {
        slots_.at(slot) = std::move(bytes);
    }
    const std::vector<std::vector<std::uint8_t>>& slots() const { return slots_; }

private:
    std::vector<std::vector<std::uint8_t>> slots_;
};

namespace detail {
class RootCore;
}

// A hold on the string rendering, taken by a task that loads what its
// component shows (a message, a page of the list): the string host writes
// the page only once no hold and no server-data fetch is left, so the page
// the listener serves has what the task loaded.
class RenderHold {
public:
    explicit RenderHold(const ComponentBase* owner);
    ~RenderHold();
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

private:
    std::weak_ptr<detail::RootCore> root_;
};

namespace detail {

// Counts the fetches pending in a root (the string host waits for zero).
void server_fetch_started(const ComponentBase* owner);
void server_fetch_ended(const ComponentBase* owner);
void suspension_changed(const ComponentBase* owner);

template <class T>
struct ServerDataState {
    std::optional<T> value;
    bool pending = true;
};

template <class T>
class ServerDataHook final : public Hook {
public:
    using Fetch = std::function<Task<T>()>;
    using Serialize = std::function<std::vector<std::uint8_t>(const T&)>;

    ServerDataHook(const ComponentBase* owner, Fetch fetch, Serialize serialize,
                   ServerDataStore& store, std::shared_ptr<ServerDataState<T>> state)
        : Hook(owner),
          fetch_(std::move(fetch)),
          serialize_(std::move(serialize)),
          store_(store),
          slot_(store.reserve()),
          state_(std::move(state)),
          scope_(root_of(owner)) {}

    ~ServerDataHook() override { stop(); }

    bool suspends() const override { return state_->pending; }

    void dependency_changed() override {
        if (!state_->pending) {
            state_->pending = true;
            suspension_changed(owner_);
        }
        Hook::dependency_changed();
    }

    void after_render() override {
        if (!dirty_) return;
        dirty_ = false;
        restart();
    }

    void stop() override {
        scope_.cancel_all();
        if (counted_) {
            counted_ = false;
            server_fetch_ended(owner_);
        }
    }

private:
    void restart() {
        stop();
        clear_dependencies();
        counted_ = true;
        server_fetch_started(owner_);
        TrackingScope tracking(this);
        scope_.spawn(run());
    }

    Task<void> run() {
        T result = co_await fetch_();
        if (serialize_) store_.set(slot_, serialize_(result));
        state_->value = std::move(result);
        state_->pending = false;
        counted_ = false;
        server_fetch_ended(owner_);
        suspension_changed(owner_);
    }

    Fetch fetch_;
    Serialize serialize_;
    ServerDataStore& store_;
    std::size_t slot_;
    std::shared_ptr<ServerDataState<T>> state_;
    TaskScope scope_;
    bool counted_ = false;
};

}  // namespace detail

// The handle a component keeps.
template <class T>
class ServerData {
public:
    explicit ServerData(std::shared_ptr<detail::ServerDataState<T>> state)
        : state_(std::move(state)) {}

    bool pending() const { return state_->pending; }
    bool has_value() const { return state_->value.has_value(); }
    // The last result; throws std::logic_error before the first one (never
    // the case inside render(), which only runs once a result is there).
    const T& value() const {
        if (!state_->value) throw std::logic_error("server data read before its first result");
        return *state_->value;
    }

    bool operator==(const ServerData& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::ServerDataState<T>> state_;
};

template <class F, class S>
auto ComponentBase::use_server_data(F fetch, S serialize) const
    -> ServerData<typename std::invoke_result_t<F&>::value_type> {
    using T = typename std::invoke_result_t<F&>::value_type;
    typename detail::ServerDataHook<T>::Serialize ser;
    if constexpr (!std::is_same_v<S, std::nullptr_t>) ser = std::move(serialize);
    auto state = std::make_shared<detail::ServerDataState<T>>();
    add_hook(std::make_unique<detail::ServerDataHook<T>>(
        this, typename detail::ServerDataHook<T>::Fetch(std::move(fetch)), std::move(ser),
        server_data_store(), state));
    return ServerData<T>(state);
}

}  // namespace tessarin::ui
