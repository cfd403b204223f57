#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "ui/executor.h"

namespace tessarin::ui {

// An executor driven by hand, for tests and for the page renderer of the
// local listener: post() queues (from any thread); the owner's thread runs
// the queue with one of the run functions.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override;

    // Runs queued closures, including those they post, until none is left.
    // Returns how many ran.
    std::size_t run_until_idle();

    // Runs closures as they arrive (also from other threads) until `done()`
    // is true or `timeout` has passed; true when done() became true.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs closures as they arrive for `duration`.
    void run_for(std::chrono::milliseconds duration);

    std::size_t pending() const;

private:
    bool run_one();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace tessarin::ui
