#pragma once

#include <memory>

#include "async/callback_awaiter.h"
#include "net/http_types.h"

namespace tessarin::net {

// Awaitable request on the shared client:
//
//   HttpResult result = co_await Fetch(std::move(request));
//
// An async::CallbackAwaiter: the request is sent when the coroutine
// suspends, and the coroutine resumes on the executor of the thread that
// awaited (async::Executor::current()), which must outlive the call.
// Destroying a suspended Fetch (its task was cancelled) cancels the transfer
// through the awaiter's cancel hook, and a reply that still arrives resumes
// nothing. Throws std::logic_error when awaited on a thread without an
// executor.
class [[nodiscard]] Fetch : public async::CallbackAwaiter<HttpResult> {
public:
    explicit Fetch(HttpRequest request);

private:
    Fetch(HttpRequest request, std::shared_ptr<std::uint64_t> id);
};

}  // namespace tessarin::net
