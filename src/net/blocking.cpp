#include "net/blocking.h"

#include "net/transfer.h"

namespace tessarin::net {

HttpResult perform_blocking(const HttpRequest& request,
                            const std::function<void(CURL*)>& configure) {
    Transfer transfer(request);
    if (configure) configure(transfer.handle());
    return transfer.finish(curl_easy_perform(transfer.handle()));
}

}  // namespace tessarin::net
