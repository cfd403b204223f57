#pragma once

// Tasks: the interface's asynchronous work, as C++20 coroutines.
//
//   ui::Task<void> FolderTree::load() {
//       auto folders = co_await server_fns::list_folders_local(props().account_id);
//       if (folders) folder_list.set(std::move(*folders));
//   }
//   ... spawn(load());           // inside a component (see component.h)
//
// A Task is lazy: nothing runs until it is spawned or awaited. Spawned tasks
// belong to a TaskScope (every component has one): they start at once, run on
// the interface thread up to their first suspension, and continue whenever
// what they await completes. When the scope ends (the component unmounts),
// every unfinished task is destroyed without being resumed.
//
// Anything that follows the awaitable contract of async/callback_awaiter.h
// can be awaited; ui::await_callback (async::await_callback) implements it.
//
// A Task can co_await any awaitable (awaiters, types with operator co_await,
// other Task<U>) — there is no restriction on what may be awaited. An
// exception thrown in a task travels to the task that awaits it; one that
// leaves a spawned task ends that task and goes to report_task_failure().

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "async/callback_awaiter.h"
#include "async/executor.h"

namespace tessarin::ui {

template <class T = void>
class Task;
class TaskScope;

namespace detail {

class RootCore;

// The root whose interface code is running on this thread (a task step, a
// render, an event handler), or nullptr. run_script() and eval() use it.
RootCore* current_root();
RootCore* exchange_current_root(RootCore* root);

template <class A>
decltype(auto) get_awaiter(A&& a) {
    if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
        return std::forward<A>(a).operator co_await();
    } else if constexpr (requires { operator co_await(std::forward<A>(a)); }) {
        return operator co_await(std::forward<A>(a));
    } else {
        return std::forward<A>(a);
    }
}

struct PromiseBase;

// What a TaskSlot shares with the task it holds.
struct SlotState {
    std::coroutine_handle<> handle;
    PromiseBase* promise = nullptr;
    TaskScope* scope = nullptr;
};

// Thrown into a task whose cancellation came while its own code was running
// (it replaced itself in its slot): it ends the task at its next resumption
// without running any more of its code. Never reported as a failure.
struct Cancelled {};

// Wraps whatever a task awaits so that the task's root is the current one
// while the task runs, and the previous one again while it is suspended.
template <class Aw>
struct ContextAwaiter {
    Aw inner;
    PromiseBase* promise;

    bool await_ready() { return inner.await_ready(); }
    template <class H>
    auto await_suspend(H h);
    decltype(auto) await_resume();
};

struct PromiseBase {
    PromiseBase() = default;
    PromiseBase(const PromiseBase&) = delete;
    PromiseBase& operator=(const PromiseBase&) = delete;
    ~PromiseBase() {
        if (slot && slot->promise == this) *slot = {};
    }

    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    RootCore* root = nullptr;
    TaskScope* scope = nullptr;  // set for a spawned task
    // The spawned task at the bottom of this chain of awaiting tasks (itself
    // for a spawned task); null for a task no scope owns.
    PromiseBase* spawned = nullptr;
    int active = 0;  // spawned task: how many tasks of its chain are running
    bool cancel_requested = false;
    std::shared_ptr<SlotState> slot;  // spawned into a slot
    RootCore* saved_root = nullptr;
    bool running = false;

    void enter() {
        if (!running) {
            running = true;
            saved_root = exchange_current_root(root);
            if (spawned != nullptr) ++spawned->active;
        }
    }
    void leave() {
        if (running) {
            running = false;
            exchange_current_root(saved_root);
            if (spawned != nullptr) --spawned->active;
        }
    }
    bool cancelled() const { return spawned != nullptr && spawned->cancel_requested; }

    struct InitialAwaiter {
        PromiseBase* promise;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept { promise->enter(); }
    };
    struct FinalAwaiter {
        PromiseBase* promise;
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> self) const noexcept;
        void await_resume() const noexcept {}
    };

    InitialAwaiter initial_suspend() noexcept { return {this}; }
    FinalAwaiter final_suspend() noexcept { return {this}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    template <class A>
    auto await_transform(A&& a) {
        using Aw = decltype(get_awaiter(std::forward<A>(a)));
        return ContextAwaiter<Aw>{get_awaiter(std::forward<A>(a)), this};
    }
};

template <class Aw>
template <class H>
auto ContextAwaiter<Aw>::await_suspend(H h) {
    promise->leave();
    try {
        return inner.await_suspend(h);
    } catch (...) {
        promise->enter();
        throw;
    }
}

template <class Aw>
decltype(auto) ContextAwaiter<Aw>::await_resume() {
    promise->enter();
    if (promise->cancelled()) throw Cancelled{};
    return inner.await_resume();
}

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

template <class T>
struct TaskAwaiter {
    std::coroutine_handle<Promise<T>> handle;

    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        handle.promise().continuation = parent;
        if constexpr (std::is_base_of_v<PromiseBase, P>) {
            handle.promise().root = parent.promise().root;
            handle.promise().spawned = parent.promise().spawned;
        } else {
            handle.promise().root = current_root();
        }
        return handle;
    }
    T await_resume() {
        if (handle.promise().error) std::rethrow_exception(handle.promise().error);
        if constexpr (!std::is_void_v<T>) return std::move(*handle.promise().value);
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // co_await std::move(task) / co_await make_task(): runs it, gives its
    // result or rethrows its exception.
    detail::TaskAwaiter<T> operator co_await() && noexcept { return {handle_}; }

    explicit operator bool() const { return static_cast<bool>(handle_); }

    // Hands the frame over (used by TaskScope).
    std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

private:
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// A place for at most one task of a component, for work where only the
// latest request counts (a load for the current selection):
//
//   ui::TaskSlot load_slot_;                              // a member
//   spawn(load_slot_, [this] { return load(); });         // replaces the last one
//
// Starting a task in the slot cancels the one it holds: that task is
// destroyed without resuming, so nothing it would still have done happens.
// A cheap shared handle; copies name the same slot. Interface thread only.
class TaskSlot {
public:
    TaskSlot() : state_(std::make_shared<detail::SlotState>()) {}

    // Cancels the task in the slot, if any.
    void cancel() const;
    // Whether a task is in the slot (started and not yet ended or cancelled).
    bool running() const { return state_->promise != nullptr; }

    bool operator==(const TaskSlot& other) const { return state_ == other.state_; }

private:
    friend class TaskScope;
    std::shared_ptr<detail::SlotState> state_;
};

// Owns spawned tasks; destroying the scope (or cancel_all) destroys every
// unfinished one without resuming it. Lives on the interface thread.
class TaskScope {
public:
    TaskScope() = default;
    explicit TaskScope(detail::RootCore* root) : root_(root) {}
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope() { cancel_all(); }

    // Starts the task now; it runs up to its first suspension before spawn
    // returns. Any number may run at once.
    void spawn(Task<void> task);
    // The same, in `slot`: the task the slot held is cancelled first.
    void spawn(Task<void> task, const TaskSlot& slot);

    void cancel_all();

    // Unfinished tasks.
    std::size_t size() const { return tasks_.size(); }

private:
    friend struct detail::PromiseBase;
    friend class TaskSlot;
    void finished(std::coroutine_handle<> handle);
    void cancel(std::coroutine_handle<> handle, detail::PromiseBase* promise);

    std::vector<std::coroutine_handle<>> tasks_;
    detail::RootCore* root_ = nullptr;
};

using async::await_callback;
using async::CallbackAwaiter;

}  // namespace tessarin::ui
