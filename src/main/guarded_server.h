#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tessarin::app {

// Time limits of a connection that waits for or sends a request, and the
// bounds of what the listener holds at once.
struct ReceptionLimits {
    // An open connection between requests.
    std::chrono::milliseconds idle{5000};
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds head{5000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body{10000};
    // Writing one answer.
    std::chrono::milliseconds write{10000};
    // Connections that are not being answered. At the cap a new connection
    // takes the place of the one that has waited longest without sending a
    // complete request, so that clients that merely hold sockets cannot
    // shut others out.
    std::size_t max_connections = 256;
    // Page renders and static files: workers (0: one per core) and requests
    // that may wait for one; past that a request is answered 503.
    std::size_t page_workers = 0;
    std::size_t page_queue = 32;
    // The sign-in redirect and the two sign-in functions have workers of
    // their own, which no number of page requests can hold.
    std::size_t signin_workers = 2;
    std::size_t signin_queue = 64;
};

// The HTTP library's server with an accept loop and a reception of its own:
// one thread accepts (close-on-exec, so that no child process inherits a
// connection), reads each request head and body under deadlines and bounds,
// answers refusals itself (by method, Host and size, before any body is
// read) and hands only complete requests to the workers. A slow or hostile
// client thus never holds a worker. Requests pipelined on one connection are
// served in turn.
//
// The listening methods below take the place of the library's own, which
// this server never runs.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(int own_port, ReceptionLimits limits = {});
    ~GuardedServer() override;

    // Binds with SO_REUSEADDR (not the library's SO_REUSEPORT: no other
    // process may bind the port beside a running listener and take its
    // sign-in redirects, and a restarted program binds while connections of
    // the previous one linger in TIME_WAIT). False with errno set on failure.
    bool bind_to_port(const std::string& host, int port);
    // Binds a free port of `host`; the port, or -1.
    int bind_to_any_port(const std::string& host);
    // Accepts connections until stop(); false when nothing was bound.
    bool listen_after_bind();
    bool is_running() const;
    // Stops accepting and closes the connections that wait for a request.
    void stop();

private:
    struct Reception;
    struct Connection;
    void serve(std::shared_ptr<Connection> connection);

    std::shared_ptr<Reception> reception_;
};

}  // namespace tessarin::app
