/*
 * Runs coroutines that a TaskScope owns until they finish or are cancelled. A finished task hands
 * control to the coroutine awaiting it or, if it has none, lets its scope destroy the frame.
 */
#include "ui/task.h"

#include <algorithm>

#include "ui/errors.h"

namespace tessarin::ui {

namespace detail {

namespace {
thread_local RootCore* t_root = nullptr;
}

RootCore* current_root() { return t_root; }

RootCore* exchange_current_root(RootCore* root) { return std::exchange(t_root, root); }

std::coroutine_handle<> PromiseBase::FinalAwaiter::await_suspend(
    std::coroutine_handle<> self) const noexcept {
    promise->leave();
    if (promise->continuation) return promise->continuation;
    if (TaskScope* scope = promise->scope) {
        // Copied out now because finished() destroys the promise that holds it.
        std::exception_ptr error = promise->error;
        scope->finished(self);  // destroys the frame and the promise with it
        if (error) report_task_failure(error);
    }
    return std::noop_coroutine();
}

}  // namespace detail

void TaskScope::spawn(Task<void> task) {
    auto handle = task.release();
    if (!handle) return;
    handle.promise().scope = this;
    handle.promise().root = root_;
    // Listed before resuming: a task that never suspends reaches finished() inside resume().
    tasks_.push_back(handle);
    handle.resume();
}

void TaskScope::cancel_all() {
    // Destructors run by destroy() may spawn again, hence the loop.
    while (!tasks_.empty()) {
        auto tasks = std::move(tasks_);
        tasks_.clear();
        for (auto h : tasks) h.destroy();
    }
}

void TaskScope::finished(std::coroutine_handle<> handle) {
    std::erase(tasks_, handle);
    handle.destroy();
}

}  // namespace tessarin::ui
