/*
 * Starts, finishes and cancels coroutine tasks, and keeps the thread's current root. Spawning
 * lists the frame in its scope and resumes it at once. A finished frame either transfers control
 * to the task awaiting it or is destroyed by its scope.
 */
#include "ui/engine/task.h"

#include <algorithm>

#include "ui/engine/errors.h"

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
        // Copied out first, since finished() frees the promise that holds it.
        std::exception_ptr error = promise->error;
        scope->finished(self);  // destroys the frame and the promise with it
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled&) {
            } catch (...) {
                report_task_failure(error);
            }
        }
    }
    return std::noop_coroutine();
}

}  // namespace detail

void TaskScope::spawn(Task<void> task) {
    auto handle = task.release();
    if (!handle) return;
    handle.promise().scope = this;
    handle.promise().root = root_;
    handle.promise().spawned = &handle.promise();
    tasks_.push_back(handle);
    // Comes last: a task that never suspends is already destroyed when this returns.
    handle.resume();
}

void TaskScope::spawn(Task<void> task, const TaskSlot& slot) {
    slot.cancel();
    auto handle = task.release();
    if (!handle) return;
    auto& promise = handle.promise();
    // If task A starts B in its own slot, A is merely flagged and lives on; the slot then names B,
    // and A's promise destructor leaves it alone because the pointers differ.
    promise.slot = slot.state_;
    *slot.state_ = {handle, &promise, this};
    promise.scope = this;
    promise.root = root_;
    promise.spawned = &promise;
    tasks_.push_back(handle);
    handle.resume();
}

void TaskSlot::cancel() const {
    detail::SlotState held = std::exchange(*state_, {});
    if (held.promise != nullptr) held.scope->cancel(held.handle, held.promise);
}

void TaskScope::cancel(std::coroutine_handle<> handle, detail::PromiseBase* promise) {
    if (promise->active > 0) {
        // Its own code is on the stack (it replaced itself): it ends at its
        // next resumption instead.
        promise->cancel_requested = true;
        return;
    }
    std::erase(tasks_, handle);
    handle.destroy();
}

void TaskScope::cancel_all() {
    // Destroying a frame runs its locals' destructors, which may spawn again, so this repeats
    // until the list stays empty.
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
