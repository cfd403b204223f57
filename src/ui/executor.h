#pragma once

#include <functional>

namespace tessarin::ui {

// "Run this closure on my thread." Every thread that runs interface code
// (the GTK UI thread, the page renderer of the local listener, a test) has
// one executor; work that finishes elsewhere (an HTTP reply on the curl
// worker, a script result from the web view) is handed back through it.
class Executor {
public:
    virtual ~Executor() = default;

    // Thread-safe. The closure runs later on the executor's own thread,
    // never inside this call.
    virtual void post(std::function<void()> fn) = 0;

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

}  // namespace tessarin::ui
