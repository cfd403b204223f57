#include "net/fetch.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "net/http_client.h"
#include "ui/executor.h"

namespace tessarin::net {

// Shared by the awaiter and the reply in flight. The mutex is held while the
// worker posts, so that nothing is posted once the awaiter is gone: the
// executor is only guaranteed to outlive the frames that await on it.
struct Fetch::State {
    std::mutex mutex;
    bool abandoned = false;
    bool completed = false;
    std::coroutine_handle<> awaiting;
    std::optional<HttpResult> result;
    std::uint64_t id = 0;  // written and read on the awaiting thread only
};

Fetch::Fetch(HttpRequest request) : request_(std::move(request)) {}

Fetch::~Fetch() {
    if (!state_) return;
    bool in_flight = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->abandoned = true;
        in_flight = !state_->completed;
    }
    if (in_flight) HttpClient::shared().cancel(state_->id);
}

void Fetch::await_suspend(std::coroutine_handle<> awaiting) {
    ui::Executor* executor = ui::Executor::current();
    if (!executor) throw std::logic_error("a request was awaited on a thread without an executor");
    state_ = std::make_shared<State>();
    state_->awaiting = awaiting;
    auto on_done = [state = state_, executor](HttpResult result) {
        std::lock_guard lock(state->mutex);
        if (state->abandoned) return;
        state->completed = true;
        state->result.emplace(std::move(result));
        executor->post([state] {
            {
                std::lock_guard inner(state->mutex);
                if (state->abandoned) return;
            }
            state->awaiting.resume();
        });
    };
    state_->id = HttpClient::shared().submit(std::move(request_), std::move(on_done));
}

HttpResult Fetch::await_resume() { return std::move(*state_->result); }

}  // namespace tessarin::net
