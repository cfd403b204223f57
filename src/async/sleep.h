#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>

#include "async/executor.h"

namespace tessarin::async {

// co_await sleep_for(std::chrono::milliseconds(4000)): resumes the task
// on the executor it awaits on, once the time has passed (a GLib timer in the
// window, virtual time in tests). Cancelling the task removes the timer and
// nothing resumes.
class [[nodiscard]] SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::milliseconds delay) : delay_(delay) {}
    SleepAwaiter(SleepAwaiter&& other) noexcept
        : delay_(other.delay_),
          executor_(std::exchange(other.executor_, nullptr)),
          timer_(std::exchange(other.timer_, 0)),
          alive_(std::move(other.alive_)) {}
    SleepAwaiter& operator=(SleepAwaiter&&) = delete;
    ~SleepAwaiter() {
        if (alive_) *alive_ = false;
        if (executor_ != nullptr && timer_ != 0) executor_->cancel_timer(timer_);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        executor_ = Executor::current();
        if (executor_ == nullptr) throw std::logic_error("slept on a thread without an executor");
        alive_ = std::make_shared<bool>(true);
        timer_ = executor_->post_after(delay_, [h, alive = alive_] {
            if (*alive) h.resume();
        });
    }
    void await_resume() noexcept { timer_ = 0; }

private:
    std::chrono::milliseconds delay_;
    Executor* executor_ = nullptr;
    Executor::TimerId timer_ = 0;
    std::shared_ptr<bool> alive_;
};

inline SleepAwaiter sleep_for(std::chrono::milliseconds delay) { return SleepAwaiter(delay); }

}  // namespace tessarin::async
