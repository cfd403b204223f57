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
    // takes the place of one that has waited longer than `grace` without
    // sending a complete request (one already closing first, then the
    // oldest idle one, then the oldest half-sent one), so that clients that
    // merely hold sockets cannot shut others out. A connection within its
    // grace is never closed for another: while all are, new ones wait in
    // the kernel's queue, so every request head gets a fair chance to
    // arrive.
    std::size_t max_connections = 256;
    std::chrono::milliseconds grace{200};
    // Page renders and static files: workers (0: one per core) and requests
    // that may wait for one; past that a request is answered 503. The queue
    // takes what the connection cap can hand over at once: the page's
    // assets, the pages of a sign-in and reloads of other windows all wait
    // instead of failing.
    std::size_t page_workers = 0;
    std::size_t page_queue = 256;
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

    // Decides, from its header fields, whether a POST to a sign-in function
    // is the program's own call. One it refuses is answered 403 by the
    // reception, before its body is read: it takes no sign-in worker and no
    // place in their queue. Set before listening.
    void set_sign_in_gate(std::function<bool(const httplib::Headers&)> admits);

private:
    struct Reception;
    struct Connection;
    void serve(std::shared_ptr<Connection> connection);

    std::shared_ptr<Reception> reception_;
};

}  // namespace tessarin::app
