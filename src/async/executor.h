#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tessarin::async {

// The bottom layer of the program's asynchronous code, below both the
// interface (ui/) and the network (net/): executors and awaitables.
//
// "Run this closure on my thread." Every thread that runs interface code
// (the GTK UI thread, the page renderer of the local listener, a test) has
// one executor; work that finishes elsewhere (an HTTP reply on the curl
// worker, a script result from the web view) is handed back through it.
class Executor {
public:
    using TimerId = std::uint64_t;

    virtual ~Executor() = default;

    // Thread-safe. The closure runs later on the executor's own thread,
    // never inside this call.
    virtual void post(std::function<void()> fn) = 0;

    // Called on the executor's own thread: runs `fn` there once `delay` has
    // passed (a GLib timer in the window, virtual time in a ManualExecutor).
    // Returns an id for cancel_timer, never 0. An executor without timers
    // (the page renderer of the local listener, which renders once) keeps
    // the closure and never runs it.
    virtual TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn);
    // Called on the executor's own thread. A timer that ran already or an
    // unknown id is ignored.
    virtual void cancel_timer(TimerId id);

    // The executor installed on the calling thread, or nullptr.
    static Executor* current();

    // Installs `ex` as the calling thread's executor and restores the
    // previous one when the guard goes out of scope.
    class Scope {
    public:
        explicit Scope(Executor* ex);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Executor* previous_;
    };
};

}  // namespace tessarin::async
