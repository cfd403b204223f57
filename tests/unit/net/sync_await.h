#pragma once

// Drives an awaitable to completion from a test: a minimal coroutine awaits
// it on a ManualExecutor installed on the calling thread, and the executor
// runs until the result is there.

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "async/executor.h"
#include "async/manual_executor.h"

namespace tessarin::testing {

// Starts at once; the frame stays until destroy(), so a test can cancel it.
struct TestTask {
    struct promise_type {
        TestTask get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class Awaitable>
auto sync_await(Awaitable awaitable, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    using Result = decltype(awaitable.await_resume());
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    std::optional<Result> result;
    TestTask task = [](Awaitable& a, std::optional<Result>& out) -> TestTask {
        out.emplace(co_await a);
    }(awaitable, result);
    executor.run_until([&] { return result.has_value(); }, timeout);
    task.handle.destroy();
    if (!result) throw std::runtime_error("the awaited call did not complete in time");
    return std::move(*result);
}

}  // namespace tessarin::testing
