/*
 * Keeps a mutex-guarded queue of tasks that other threads may post to, and runs them oldest first
 * on the thread that calls one of the run functions.
 */
#include "ui/manual_executor.h"

namespace tessarin::ui {

void ManualExecutor::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

bool ManualExecutor::run_one() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        fn = std::move(queue_.front());
        queue_.pop_front();
    }
    // The lock is gone by now, so the task may post more work without blocking on itself.
    Scope scope(this);
    fn();
    return true;
}

std::size_t ManualExecutor::run_until_idle() {
    std::size_t n = 0;
    while (run_one()) ++n;
    return n;
}

bool ManualExecutor::run_until(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (run_one()) {
        }
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // The deadline is looked at only with the queue empty; after a timeout the condition gets
        // one last check.
        if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

void ManualExecutor::run_for(std::chrono::milliseconds duration) {
    run_until([] { return false; }, duration);
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tessarin::ui
