#pragma once

#include <coroutine>
#include <memory>

#include "net/http_types.h"

namespace tessarin::net {

// Awaitable request on the shared client:
//
//   HttpResult result = co_await Fetch(std::move(request));
//
// The request is sent when the coroutine suspends, and the coroutine resumes
// on the executor of the thread that awaited (ui::Executor::current()), which
// must outlive the call. Destroying a suspended Fetch (its coroutine frame
// was destroyed because the task was cancelled) abandons the call: the
// transfer is dropped and a reply that still arrives resumes nothing.
class [[nodiscard]] Fetch {
public:
    explicit Fetch(HttpRequest request);
    ~Fetch();
    Fetch(Fetch&&) noexcept = default;
    Fetch& operator=(Fetch&&) = delete;
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    bool await_ready() const noexcept { return false; }
    // Throws std::logic_error when the awaiting thread has no executor.
    void await_suspend(std::coroutine_handle<> awaiting);
    HttpResult await_resume();

private:
    struct State;
    HttpRequest request_;
    std::shared_ptr<State> state_;
};

}  // namespace tessarin::net
