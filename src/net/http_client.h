#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/http_types.h"

namespace tessarin::net {

// The one HTTP client of the back-end calls. A single worker thread drives
// every transfer through a curl multi handle; all transfers share one
// in-memory cookie store. There is no queue, limit, retry or time limit:
// each submitted request starts at once and runs until it ends.
class HttpClient {
public:
    using Completion = std::function<void(HttpResult)>;

    // Created by the first use, lives until the process ends.
    static HttpClient& shared();

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Thread-safe. `on_done` runs on the worker thread, exactly once, unless
    // the request is cancelled first. Returns the id for cancel().
    std::uint64_t submit(HttpRequest request, Completion on_done);

    // Thread-safe. Drops the transfer; its completion will not run if it has
    // not started running yet. Unknown or finished ids are ignored.
    void cancel(std::uint64_t id);

private:
    HttpClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessarin::net
