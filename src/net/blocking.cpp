#include "net/blocking.h"

#include "net/transfer.h"

namespace tessarin::net {

HttpResult perform_blocking(const HttpRequest& request, const std::function<void(CURL*)>& configure,
                            std::size_t answer_bytes) {
    // The back end's answer bound does not apply here: each caller sets its
    // own (an update download is far larger than any back-end answer).
    TransferLimits limits = transfer_limits();
    limits.answer_bytes = answer_bytes;
    limits.peer = "the server";
    Transfer transfer(request, limits);
    if (configure) configure(transfer.handle());
    return transfer.finish(curl_easy_perform(transfer.handle()));
}

}  // namespace tessarin::net
