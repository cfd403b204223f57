#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>

#include "net/http_types.h"

namespace tessarin::net {

// Sends one request on a fresh handle of its own and waits for the outcome,
// for work on server-side threads. It shares neither connections nor
// cookies with the back-end client. `configure` may set further options
// (certificate bundle, time limits, redirects) before the transfer starts.
// An answer larger than `answer_bytes` (0: no bound) is broken off and fails.
HttpResult perform_blocking(const HttpRequest& request,
                            const std::function<void(CURL*)>& configure = {},
                            std::size_t answer_bytes = 0);

}  // namespace tessarin::net
