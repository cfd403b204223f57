#include "main/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "main/request_head.h"

namespace tessarin::app {

namespace {

using Clock = std::chrono::steady_clock;

// More open connections than this are refused at once: the web view opens a
// handful, and each one held here costs a buffer.
constexpr std::size_t kMaxConnections = 256;
// After this many answers a connection is closed, so none lives for ever.
constexpr unsigned kMaxRequestsPerConnection = 100;
// A refused client that keeps sending is read and ignored for this long
// before the socket closes, so that the close does not reset the connection
// before the client has read the answer.
constexpr std::chrono::milliseconds kLinger{1000};

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Sends without blocking the reception thread; what the socket buffer does
// not take is dropped (refusals are small).
void send_now(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

int millis_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

// One complete request for the HTTP library to read, and the socket it
// answers on, written under a deadline.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(int fd, std::string request, Clock::time_point write_deadline)
        : fd_(fd), request_(std::move(request)), deadline_(write_deadline) {}

    bool is_readable() const override { return read_pos_ < request_.size(); }
    bool is_writable() const override {
        pollfd p{fd_, POLLOUT, 0};
        return !failed_ && ::poll(&p, 1, millis_until(deadline_)) > 0 && (p.revents & POLLOUT);
    }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.size() - read_pos_);
        std::copy_n(request_.data() + read_pos_, n, ptr);
        read_pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size && !failed_) {
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, millis_until(deadline_)) <= 0) failed_ = true;
            } else {
                failed_ = true;
            }
        }
        return failed_ ? -1 : static_cast<ssize_t>(done);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, false, ip, port);
    }
    socket_t socket() const override { return fd_; }

    bool failed() const { return failed_; }

private:
    int fd_;
    std::string request_;
    std::size_t read_pos_ = 0;
    Clock::time_point deadline_;
    bool failed_ = false;
};

}  // namespace

struct GuardedServer::Connection {
    enum class State { Idle, Head, Body, Busy, Lingering };

    int fd = -1;
    std::string buffer;
    State state = State::Idle;
    Clock::time_point deadline;
    AcceptedHead head;
    std::size_t head_size = 0;
    unsigned served = 0;
    bool fresh = true;       // not yet seen by the reception thread
    bool eof = false;        // the peer sends nothing more
    bool dispatched = false;  // handed to a worker; read by the reception thread only

    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
};

struct GuardedServer::Reception {
    int own_port = 0;
    ReceptionLimits limits;
    Dispatch dispatch;
    std::function<void(std::shared_ptr<Connection>)> serve;

    int wake_fd = -1;
    std::thread thread;

    std::mutex mutex;  // guards the members below
    std::vector<std::shared_ptr<Connection>> inbox;
    bool stopping = false;
    std::size_t busy = 0;
    std::condition_variable idle;

    // Touched by the reception thread only.
    std::vector<std::shared_ptr<Connection>> open;

    void wake() {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(wake_fd, &one, sizeof one);
        (void)ignored;
    }

    void hand_in(std::shared_ptr<Connection> connection) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            inbox.push_back(std::move(connection));
        }
        wake();
    }

    void refuse(Connection& c, const RefusedHead& refused) {
        send_now(c.fd, refusal_answer(refused));
        ::shutdown(c.fd, SHUT_WR);
        c.buffer.clear();
        c.buffer.shrink_to_fit();
        c.state = Connection::State::Lingering;
        c.deadline = Clock::now() + kLinger;
    }

    // Moves a connection on with what its buffer holds; a complete request
    // leaves for a worker.
    void advance(const std::shared_ptr<Connection>& cp) {
        Connection& c = *cp;
        using State = Connection::State;
        if (c.state == State::Idle && !c.buffer.empty()) {
            c.state = State::Head;
            c.deadline = Clock::now() + limits.head;
        }
        if (c.state == State::Head) {
            const auto end = head_end(c.buffer);
            if (!end) {
                if (auto refused = incomplete_head_verdict(c.buffer)) refuse(c, *refused);
                return;
            }
            auto verdict = check_head(std::string_view(c.buffer).substr(0, *end), own_port);
            if (auto* refused = std::get_if<RefusedHead>(&verdict)) {
                refuse(c, *refused);
                return;
            }
            c.head = std::move(std::get<AcceptedHead>(verdict));
            c.head_size = *end;
            c.state = State::Body;
            c.deadline = Clock::now() + limits.body;
            if (c.head.expects_continue && c.buffer.size() == c.head_size) {
                send_now(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if (c.state == State::Body && c.buffer.size() >= c.head_size + c.head.body_length) {
            c.state = State::Busy;
            {
                std::lock_guard lock(mutex);
                ++busy;
            }
            c.dispatched = true;
            dispatch([this, cp] {
                serve(cp);
                std::lock_guard lock(mutex);
                --busy;
                idle.notify_all();
            });
        }
    }

    // Advances a connection and closes it once its peer has finished and
    // no complete request is left.
    void settle(const std::shared_ptr<Connection>& cp) {
        Connection& c = *cp;
        if (c.state != Connection::State::Lingering) advance(cp);
        if (c.eof && !c.dispatched) {
            c.state = Connection::State::Lingering;
            c.deadline = Clock::now();
        }
    }

    void read_from(const std::shared_ptr<Connection>& cp) {
        Connection& c = *cp;
        char chunk[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                c.eof = true;
                break;
            }
            if (c.state == Connection::State::Lingering) continue;
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            // Never more than one bounded request waits here.
            if (c.buffer.size() > kMaxHeadBytes + kMaxBodyBytes + sizeof chunk) break;
        }
        settle(cp);
    }

    void expire(Connection& c) {
        switch (c.state) {
            case Connection::State::Idle:
            case Connection::State::Lingering:
                c.state = Connection::State::Lingering;
                c.deadline = Clock::now();
                break;
            case Connection::State::Head:
            case Connection::State::Body:
                refuse(c, RefusedHead{408, "Request Timeout", "Request Timeout"});
                break;
            case Connection::State::Busy:
                break;
        }
    }

    // A dispatched connection belongs to its worker until it comes back
    // through the inbox; it leaves `open` before the inbox is read again.
    void drop_dispatched() {
        std::erase_if(open, [](const std::shared_ptr<Connection>& c) { return c->dispatched; });
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                for (auto& c : inbox) {
                    if (c->fresh && open.size() >= kMaxConnections) {
                        refuse(*c, RefusedHead{503, "Service Unavailable", "Too many connections"});
                    }
                    c->fresh = false;
                    c->dispatched = false;
                    open.push_back(std::move(c));
                }
                inbox.clear();
            }
            // A returned connection may already hold its next request.
            for (auto& c : open) {
                if (c->state == Connection::State::Idle) settle(c);
            }
            drop_dispatched();
            const auto now = Clock::now();
            std::erase_if(open, [&](const std::shared_ptr<Connection>& c) {
                if (c->deadline > now) return false;
                if (c->state == Connection::State::Lingering) return true;
                expire(*c);
                return c->state == Connection::State::Lingering && c->deadline <= now;
            });

            fds.clear();
            fds.push_back(pollfd{wake_fd, POLLIN, 0});
            auto next = now + std::chrono::seconds(60);
            for (auto& c : open) {
                // A finished peer is only waited out, not read.
                fds.push_back(pollfd{c->fd, static_cast<short>(c->eof ? 0 : POLLIN), 0});
                next = std::min(next, c->deadline);
            }
            const int ready = ::poll(fds.data(), fds.size(), millis_until(next) + 1);
            if (ready <= 0) continue;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                ssize_t ignored = ::read(wake_fd, &count, sizeof count);
                (void)ignored;
            }
            // `open` is unchanged since fds was built from it.
            for (std::size_t n = 1; n < fds.size(); ++n) {
                if (!open[n - 1]->eof && (fds[n].revents & (POLLIN | POLLHUP | POLLERR))) {
                    read_from(open[n - 1]);
                }
            }
            drop_dispatched();
        }
    }
};

GuardedServer::GuardedServer(int own_port, ReceptionLimits limits)
    : reception_(std::make_shared<Reception>()) {
    reception_->own_port = own_port;
    reception_->limits = limits;
    reception_->dispatch = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    reception_->serve = [this](std::shared_ptr<Connection> c) { serve(std::move(c)); };
    reception_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reception_->wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    reception_->thread = std::thread([r = reception_.get()] { r->run(); });
}

GuardedServer::~GuardedServer() {
    {
        std::unique_lock lock(reception_->mutex);
        reception_->stopping = true;
    }
    reception_->wake();
    reception_->thread.join();
    {
        // Requests being answered still use this server; each ends within
        // the write limit.
        std::unique_lock lock(reception_->mutex);
        reception_->idle.wait(lock, [this] { return reception_->busy == 0; });
    }
    reception_->open.clear();
    reception_->inbox.clear();
    ::close(reception_->wake_fd);
}

void GuardedServer::set_dispatch(Dispatch dispatch) { reception_->dispatch = std::move(dispatch); }

bool GuardedServer::process_and_close_socket(socket_t sock) {
    set_nonblocking(sock);
    auto connection = std::make_shared<Connection>();
    connection->fd = sock;
    connection->deadline = Clock::now() + reception_->limits.idle;
    reception_->hand_in(std::move(connection));
    return true;
}

void GuardedServer::serve(std::shared_ptr<Connection> c) {
    const std::size_t request_size = c->head_size + c->head.body_length;
    std::string request = std::move(c->head.head);
    request.append(c->buffer, c->head_size, c->head.body_length);
    c->buffer.erase(0, request_size);

    const bool last = !c->head.keep_alive || ++c->served >= kMaxRequestsPerConnection;
    RequestStream stream(c->fd, std::move(request), Clock::now() + reception_->limits.write);
    bool closed = false;
    process_request(stream, last, closed, nullptr);
    if (last || closed || stream.failed()) return;  // the last owner closes the socket

    c->head = {};
    c->head_size = 0;
    c->state = Connection::State::Idle;
    c->deadline = Clock::now() + reception_->limits.idle;
    reception_->hand_in(std::move(c));
}

}  // namespace tessarin::app
