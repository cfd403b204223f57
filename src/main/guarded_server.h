#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tessarin::app {

// Time limits of a connection that waits for or sends a request.
struct ReceptionLimits {
    // An open connection between requests.
    std::chrono::milliseconds idle{5000};
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds head{5000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body{10000};
    // Writing one answer.
    std::chrono::milliseconds write{10000};
};

// The HTTP library's server, with connections received by one thread of its
// own: it reads each request head and body under deadlines and bounds,
// answers refusals itself (by method, Host and size, before any body is
// read) and hands only complete requests to the workers. A slow or hostile
// client thus never holds a worker. Requests pipelined on one connection are
// served in turn.
class GuardedServer final : public httplib::Server {
public:
    using Dispatch = std::function<void(std::function<void()>)>;

    explicit GuardedServer(int own_port, ReceptionLimits limits = {});
    ~GuardedServer() override;

    // Where complete requests are served; by default a thread of their own.
    // Set before the server listens.
    void set_dispatch(Dispatch dispatch);

private:
    bool process_and_close_socket(socket_t sock) override;

    struct Reception;
    struct Connection;
    void serve(std::shared_ptr<Connection> connection);

    std::shared_ptr<Reception> reception_;
};

}  // namespace tessarin::app
