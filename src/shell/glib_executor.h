#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "async/executor.h"

namespace tessarin::shell {

// The UI thread's executor: closures run on the thread that iterates the
// given GLib main context (the default context when none is given), in the
// order they were posted. Closures still pending when the executor is
// destroyed are dropped without running.
class GlibExecutor final : public async::Executor {
public:
    explicit GlibExecutor(GMainContext* context = nullptr);
    ~GlibExecutor() override;
    GlibExecutor(const GlibExecutor&) = delete;
    GlibExecutor& operator=(const GlibExecutor&) = delete;

    void post(std::function<void()> fn) override;
    // A GLib timeout source on the same context; the closure runs on the UI
    // thread. Timers still pending when the executor is destroyed never run.
    TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel_timer(TimerId id) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tessarin::shell
