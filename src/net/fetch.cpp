#include "net/fetch.h"

#include <utility>

#include "net/http_client.h"

namespace tessarin::net {

Fetch::Fetch(HttpRequest request) : Fetch(std::move(request), std::make_shared<std::uint64_t>(0)) {}

// The id is written when the request is sent and read by the cancel hook,
// both on the awaiting thread.
Fetch::Fetch(HttpRequest request, std::shared_ptr<std::uint64_t> id)
    : async::CallbackAwaiter<HttpResult>(
          [request = std::move(request), id](Done done) mutable {
              *id = HttpClient::shared().submit(std::move(request), std::move(done));
          },
          [id] { HttpClient::shared().cancel(*id); }) {}

}  // namespace tessarin::net
