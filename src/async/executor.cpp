/*
 * Keeps each thread's current executor in a thread-local pointer that nested scopes set and
 * restore like a stack, and supplies timer defaults that never run the closure.
 */
#include "async/executor.h"

#include <atomic>

namespace tessarin::async {

namespace {
thread_local Executor* t_current = nullptr;
std::atomic<Executor::TimerId> g_never_fired{1};
}  // namespace

Executor::TimerId Executor::post_after(std::chrono::milliseconds, std::function<void()>) {
    return g_never_fired++;
}

void Executor::cancel_timer(TimerId) {}

Executor* Executor::current() { return t_current; }

Executor::Scope::Scope(Executor* ex) : previous_(t_current) { t_current = ex; }

Executor::Scope::~Scope() { t_current = previous_; }

}  // namespace tessarin::async
