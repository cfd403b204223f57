#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "async/executor.h"

namespace tessarin::async {

// An executor driven by hand, for tests and for the page renderer of the
// local listener: post() queues (from any thread); the owner's thread runs
// the queue with one of the run functions.
//
// Its timers run on virtual time, which stands still until advance() moves
// it: a test never really sleeps, and it decides when a wait is over.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override;
    TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel_timer(TimerId id) override;

    // Runs queued closures, including those they post, until none is left.
    // Timers do not run. Returns how many closures ran.
    std::size_t run_until_idle();

    // Runs closures as they arrive (also from other threads) until `done()`
    // is true or `timeout` (real time) has passed; true when done() became
    // true. Timers do not run.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs closures as they arrive for `duration` (real time).
    void run_for(std::chrono::milliseconds duration);

    // Moves virtual time forward by `by`: every timer that falls due runs at
    // its time, in order, with the queue run until idle before and after
    // each (so a timer that a closure starts within the span runs too).
    void advance(std::chrono::milliseconds by);
    // Virtual time since the executor was made.
    std::chrono::milliseconds now() const { return now_; }
    // How far away the earliest timer is, if there is one.
    std::optional<std::chrono::milliseconds> next_timer() const;
    std::size_t timers() const { return timers_.size(); }

    std::size_t pending() const;

private:
    bool run_one();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;

    // Owner's thread only.
    std::chrono::milliseconds now_{0};
    TimerId next_timer_id_ = 1;
    std::map<std::pair<std::chrono::milliseconds, TimerId>, std::function<void()>> timers_;
    std::unordered_map<TimerId, std::chrono::milliseconds> timer_due_;
};

}  // namespace tessarin::async
