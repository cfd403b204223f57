/*
 * Runs closures and timers on the thread that calls the run functions. Posted closures pass
 * through a mutex-guarded queue, and run_one() releases the lock before calling one, so a closure
 * may post more. Timers sit in a map ordered by due time, then id, with a second map from id to
 * due time for cancelling; the two must change together.
 */
#include "async/manual_executor.h"

#include <algorithm>

namespace tessarin::async {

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
        // The predicate is checked under the lock, so a closure posted since the last run_one() is
        // not missed. On timeout the lock is released before done() gets its final say.
        if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

void ManualExecutor::run_for(std::chrono::milliseconds duration) {
    run_until([] { return false; }, duration);
}

Executor::TimerId ManualExecutor::post_after(std::chrono::milliseconds delay,
                                             std::function<void()> fn) {
    const TimerId id = next_timer_id_++;
    const auto due = now_ + std::max(delay, std::chrono::milliseconds(0));
    timers_.emplace(std::pair{due, id}, std::move(fn));
    timer_due_.emplace(id, due);
    return id;
}

void ManualExecutor::cancel_timer(TimerId id) {
    auto it = timer_due_.find(id);
    if (it == timer_due_.end()) return;
    timers_.erase(std::pair{it->second, id});
    timer_due_.erase(it);
}

void ManualExecutor::advance(std::chrono::milliseconds by) {
    const auto until = now_ + std::max(by, std::chrono::milliseconds(0));
    run_until_idle();
    while (!timers_.empty() && timers_.begin()->first.first <= until) {
        // Taken out of both maps before it runs, so a timer that cancels its own id does nothing.
        auto node = timers_.extract(timers_.begin());
        timer_due_.erase(node.key().second);
        // Set before the call, so delays count from the due time: within advance(20) from 0, a
        // timer due at 10 that starts one of 5 ms sees it run at 15.
        now_ = node.key().first;
        {
            Scope scope(this);
            node.mapped()();
        }
        run_until_idle();
    }
    now_ = until;
}

std::optional<std::chrono::milliseconds> ManualExecutor::next_timer() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first - now_;
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tessarin::async
