#pragma once

// ui::Resource<T>: a read from the server for a key, with its value and its
// load state, made with ComponentBase::use_resource(). It is the one way a
// page reads what it shows.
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
// - A key function that returns a std::optional says with an empty one
//   that there is nothing to read (a new record not stored yet): no read
//   runs, no value is held and the status is neither loading nor failed.
// - A new key cancels the read in flight (its task is destroyed, its answer
//   never lands) and starts one for the new key; the value held for the old
//   key is dropped at once, so what is shown always belongs to the key.
// - reload() reads the same key again, keeping the value and the last
//   failure on show until the answer arrives. failures() counts the failed
//   reads in a row and retry() is reload() as a callback made once: what a
//   notice that tries again by itself needs (its pauses are the caller's
//   policy; components/common/retry.h has the window's).
// - take() puts in an answer for the key held that came another way and
//   is newer than any read in flight, which is cancelled.
// - The string host waits for a read in flight, as it does for server data.
// - The read's error is kept as text: a std::string error as it is, any
//   other error by its text().

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/engine/callback.h"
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
    Signal<std::uint32_t> failures{0};
    // Set by the hook while it lives: starts a read of the key held, and
    // drops the read in flight.
    std::function<void()> start;
    std::function<void()> cancel;
    Callback<> retry;
};

template <class E>
std::string error_words(const E& error) {
    if constexpr (std::convertible_to<const E&, std::string>) {
        return std::string(error);
    } else {
        return std::string(error.text());
    }
}

template <class K>
struct KeyParts {
    using Key = K;
    static std::optional<K> of(K key) { return std::optional<K>(std::move(key)); }
};
template <class K>
struct KeyParts<std::optional<K>> {
    using Key = K;
    static std::optional<K> of(std::optional<K> key) { return key; }
};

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
    // Failed reads in a row for the key held, the one on show included.
    std::uint32_t failures() const { return state_->failures.get(); }
    // Whether the first answer for the key held is still to come: nothing
    // is held and no read has failed yet.
    bool first_wait() const { return status().loading && !status().error && !value(); }

    // Reads the same key again (nothing before the first read has started,
    // nor while there is nothing to read).
    void reload() const {
        if (state_->start) state_->start();
    }
    // reload(), made once, so that it can go into props.
    const Callback<>& retry() const { return state_->retry; }
    // A local change to the value held, e.g. after an action the server took.
    void set(T value) const { state_->value.set_force(std::move(value)); }
    template <class F>
    void update(F&& fn) const {
        if (!state_->value.peek()) return;
        state_->value.update([&](std::optional<T>& v) { std::forward<F>(fn)(*v); });
    }
    // An answer for the key held that another reader got, newer than any
    // read in flight here: it is the value from now, and ends a failure.
    void take(T value) const {
        if (state_->cancel) state_->cancel();
        state_->value.set_force(std::move(value));
        state_->failures.set(0);
        state_->status.succeeded();
    }

    bool operator==(const Resource& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::ResourceValue<T>> state_;
};

namespace detail {

template <class K, class T, class E>
class ResourceHook final : public Hook {
public:
    using KeyFn = std::function<std::optional<K>()>;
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
        state_->cancel = [this] { slot_.cancel(); };
    }
    ~ResourceHook() override { forget(); }

    void after_render() override {
        dirty_ = false;
        std::optional<K> now;
        {
            clear_dependencies();
            TrackingScope tracking(this);
            now = key_();
        }
        if (started_ && current_ == now) return;
        started_ = true;
        current_ = std::move(now);
        TrackingScope untracked(nullptr);
        slot_.cancel();
        state_->value.set(std::nullopt);
        state_->failures.set(0);
        if (!current_) {
            state_->status.succeeded();
            return;
        }
        state_->status.restart();
        read(*current_);
    }

    void stop() override {
        slot_.cancel();
        forget();
    }

private:
    void forget() {
        state_->start = nullptr;
        state_->cancel = nullptr;
    }

    // The slot cancels the read before; the task holds what it needs, so a
    // read outliving nothing it points into.
    void read(const K& key) { spawn_(slot_, run(owner_, fetch_, state_, key)); }

    static Task<void> run(const ComponentBase* owner, std::shared_ptr<Fetch> fetch,
                          std::shared_ptr<ResourceValue<T>> state, K key) {
        RenderHold hold(owner);
        auto answer = co_await (*fetch)(key);
        if (answer) {
            state->value.set_force(std::move(*answer));
            state->failures.set(0);
            state->status.succeeded();
        } else {
            state->failures.set(state->failures.peek() + 1);
            state->status.failed(error_words(answer.error()));
        }
    }

    KeyFn key_;
    std::shared_ptr<Fetch> fetch_;
    Spawn spawn_;
    std::shared_ptr<ResourceValue<T>> state_;
    bool started_ = false;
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
    using Given = std::remove_cvref_t<std::invoke_result_t<KF&>>;
    using Keys = detail::KeyParts<Given>;
    using K = typename Keys::Key;
    using Answer = typename std::invoke_result_t<F&, const K&>::value_type;
    using T = typename detail::ExpectedParts<Answer>::Value;
    using E = typename detail::ExpectedParts<Answer>::Error;
    auto state = std::make_shared<detail::ResourceValue<T>>();
    state->retry = [weak = std::weak_ptr<detail::ResourceValue<T>>(state)] {
        if (auto s = weak.lock(); s && s->start) s->start();
    };
    add_hook(std::make_unique<detail::ResourceHook<K, T, E>>(
        this, [key = std::move(key)]() mutable { return Keys::of(key()); }, std::move(fetch),
        [this](const TaskSlot& slot, Task<void> task) { spawn(slot, std::move(task)); }, state));
    return Resource<T>(state);
}

}  // namespace tessarin::ui
