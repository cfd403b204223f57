#pragma once

// ui::Resource<T>: a read from the server for a key, with its value and its
// load state, made with ComponentBase::use_resource().
//
//   ui::Resource<std::vector<models::Folder>> folders_ = use_resource(
//       [this] { return account_.get(); },                       // the key (tracked)
//       [](const std::string& account) -> ui::Task<Result<std::vector<models::Folder>>> {
//           co_return co_await server_fns::list_folders_local(account);
//       });
//   ... folders_.status().loading, folders_.status().error, folders_.value() in the render ...
//
// - The key is computed after each render of the owner and in the flush
//   after a signal it read was set (as a watcher's dependencies are). The
//   first read starts after the first render.
// - A new key cancels the read in flight (its task is destroyed, its answer
//   never lands) and starts one for the new key; the value held for the old
//   key is dropped at once, so what is shown always belongs to the key.
// - reload() reads the same key again, keeping the value and the last
//   failure on show until the answer arrives.
// - The string host waits for a read in flight, as it does for server data.
// - The read's error is kept as text: a std::string error as it is, any
//   other error by its text().

#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/server_data.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::ui {

namespace detail {

template <class T>
struct ResourceValue {
    Signal<std::optional<T>> value{std::nullopt};
    LoadState status;
    // Starts a read of the key held; set by the hook.
    std::function<void()> start;
};

template <class E>
std::string error_words(const E& error) {
    if constexpr (std::convertible_to<const E&, std::string>) {
        return std::string(error);
    } else {
        return std::string(error.text());
    }
}

}  // namespace detail

// A handle; copies share the read. Interface thread only.
template <class T>
class Resource {
public:
    explicit Resource(std::shared_ptr<detail::ResourceValue<T>> state) : state_(std::move(state)) {}

    // In a render (subscribes), or without subscribing.
    const std::optional<T>& value() const { return state_->value.get(); }
    const std::optional<T>& peek_value() const { return state_->value.peek(); }
    const LoadStatus& status() const { return state_->status.get(); }
    const LoadStatus& peek_status() const { return state_->status.peek(); }

    // Reads the same key again (nothing before the first read has started).
    void reload() const {
        if (state_->start) state_->start();
    }
    // A local change to the value held, e.g. after an action the server took.
    void set(T value) const { state_->value.set_force(std::move(value)); }
    template <class F>
    void update(F&& fn) const {
        if (!state_->value.peek()) return;
        state_->value.update([&](std::optional<T>& v) { std::forward<F>(fn)(*v); });
    }

    bool operator==(const Resource& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::ResourceValue<T>> state_;
};

namespace detail {

template <class K, class T, class E>
class ResourceHook final : public Hook {
public:
    using KeyFn = std::function<K()>;
    using Fetch = std::function<Task<std::expected<T, E>>(const K&)>;
    using Spawn = std::function<void(const TaskSlot&, Task<void>)>;

    ResourceHook(const ComponentBase* owner, KeyFn key, Fetch fetch, Spawn spawn,
                 std::shared_ptr<ResourceValue<T>> state)
        : Hook(owner),
          key_(std::move(key)),
          fetch_(std::make_shared<Fetch>(std::move(fetch))),
          spawn_(std::move(spawn)),
          state_(std::move(state)) {
        state_->start = [this] {
            if (!current_) return;
            state_->status.start();
            read(*current_);
        };
    }
    ~ResourceHook() override { state_->start = nullptr; }

    void after_render() override {
        dirty_ = false;
        std::optional<K> now;
        {
            clear_dependencies();
            TrackingScope tracking(this);
            now.emplace(key_());
        }
        if (current_ && *current_ == *now) return;
        current_ = std::move(now);
        TrackingScope untracked(nullptr);
        state_->value.set(std::nullopt);
        state_->status.restart();
        read(*current_);
    }

    void stop() override {
        slot_.cancel();
        state_->start = nullptr;
    }

private:
    // The slot cancels the read before; the task holds what it needs, so a
    // read outliving nothing it points into.
    void read(const K& key) { spawn_(slot_, run(owner_, fetch_, state_, key)); }

    static Task<void> run(const ComponentBase* owner, std::shared_ptr<Fetch> fetch,
                          std::shared_ptr<ResourceValue<T>> state, K key) {
        RenderHold hold(owner);
        auto answer = co_await (*fetch)(key);
        if (answer) {
            state->value.set_force(std::move(*answer));
            state->status.succeeded();
        } else {
            state->status.failed(error_words(answer.error()));
        }
    }

    KeyFn key_;
    std::shared_ptr<Fetch> fetch_;
    Spawn spawn_;
    std::shared_ptr<ResourceValue<T>> state_;
    std::optional<K> current_;
    TaskSlot slot_;
};

template <class R>
struct ExpectedParts;
template <class T, class E>
struct ExpectedParts<std::expected<T, E>> {
    using Value = T;
    using Error = E;
};

}  // namespace detail

template <class KF, class F>
auto ComponentBase::use_resource(KF key, F fetch) const {
    using K = std::remove_cvref_t<std::invoke_result_t<KF&>>;
    using Answer = typename std::invoke_result_t<F&, const K&>::value_type;
    using T = typename detail::ExpectedParts<Answer>::Value;
    using E = typename detail::ExpectedParts<Answer>::Error;
    auto state = std::make_shared<detail::ResourceValue<T>>();
    add_hook(std::make_unique<detail::ResourceHook<K, T, E>>(
        this, std::move(key), std::move(fetch),
        [this](const TaskSlot& slot, Task<void> task) { spawn(slot, std::move(task)); }, state));
    return Resource<T>(state);
}

}  // namespace tessarin::ui
