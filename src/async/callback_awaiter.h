#pragma once

// Awaiting work that completes elsewhere (another thread, the web view).
//
// THE AWAITABLE CONTRACT — every awaitable in the program follows it (the
// interface's tasks, sleep_for, the HTTP client's Fetch):
//
// 1. await_suspend captures Executor::current() (the executor of the thread
//    that awaits) and hands the work to whoever does it (the HTTP worker,
//    the web view).
// 2. On completion, the result is handed back by POSTING a closure to that
//    executor. The closure resumes the coroutine only if the awaiter still
//    exists. Never resume on the worker thread, never resume inside
//    await_suspend.
// 3. The awaiter lives in the coroutine frame. Cancelling a task destroys
//    its frame (coroutine_handle::destroy), which runs the awaiter's
//    destructor; the destructor marks the shared completion state as
//    abandoned, so a reply that arrives later is dropped and nothing touches
//    the freed frame. The completion and the destructor synchronise on a
//    mutex held while posting, so a worker never posts to an executor after
//    the awaiter is gone (the executor outlives every frame of its roots).
//
// await_callback() below implements exactly this; write new awaitables with
// it instead of repeating the pattern:
//
//   async::CallbackAwaiter<Reply> call(Request r) {
//       auto id = std::make_shared<std::uint64_t>(0);
//       return async::await_callback<Reply>(
//           [r, id](std::function<void(Reply)> done) {
//               *id = worker().submit(r, std::move(done));  // done: any thread, once
//           },
//           [id] { worker().cancel(*id); });  // optional: the task was cancelled
//   }
//
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "async/executor.h"

namespace tessarin::async {

// See the contract above. `Start` is called once, from
// await_suspend; it must arrange for `done(result)` to be called exactly
// once, from any thread (later calls are ignored). T must be movable.
template <class T>
class [[nodiscard]] CallbackAwaiter {
public:
    using Done = std::function<void(T)>;
    using Start = std::function<void(Done done)>;

    using Cancel = std::function<void()>;

    // `cancel`, if given, is called on the awaiting thread when the awaiter
    // is destroyed (its task cancelled) while the work is still out: the
    // hook that lets the worker drop it (an HTTP transfer, say).
    explicit CallbackAwaiter(Start start, Cancel cancel = {})
        : start_(std::move(start)), cancel_(std::move(cancel)) {}
    CallbackAwaiter(CallbackAwaiter&& other) noexcept = default;
    CallbackAwaiter& operator=(CallbackAwaiter&&) = delete;
    ~CallbackAwaiter() {
        if (!state_) return;
        bool in_flight;
        {
            std::lock_guard lock(state_->mutex);
            state_->abandoned = true;
            in_flight = !state_->result.has_value();
        }
        if (in_flight && cancel_) cancel_();
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> h) {
        Executor* ex = Executor::current();
        if (ex == nullptr) {
            throw std::logic_error("awaited on a thread without an executor");
        }
        state_ = std::make_shared<State>();
        state_->executor = ex;
        state_->handle = h;
        start_([shared = state_](T result) {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned || shared->result) return;
            shared->result.emplace(std::move(result));
            shared->executor->post([shared] {
                {
                    std::lock_guard inner(shared->mutex);
                    if (shared->abandoned) return;
                }
                shared->handle.resume();
            });
        });
    }

    T await_resume() { return std::move(*state_->result); }

private:
    struct State {
        std::mutex mutex;
        bool abandoned = false;
        Executor* executor = nullptr;
        std::coroutine_handle<> handle;
        std::optional<T> result;
    };
    Start start_;
    Cancel cancel_;
    std::shared_ptr<State> state_;
};

template <class T>
CallbackAwaiter<T> await_callback(typename CallbackAwaiter<T>::Start start,
                                  typename CallbackAwaiter<T>::Cancel cancel = {}) {
    return CallbackAwaiter<T>(std::move(start), std::move(cancel));
}

}  // namespace tessarin::async
