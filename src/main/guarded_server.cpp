#include "main/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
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
#include <optional>
#include <thread>
#include <vector>

#include "main/request_head.h"
#include "main/worker_pool.h"

namespace tessarin::app {

namespace {

using Clock = std::chrono::steady_clock;

// After this many answers a connection is closed, so none lives for ever.
constexpr unsigned kMaxRequestsPerConnection = 100;
// A refused client that keeps sending is read and ignored for this long
// before the socket closes, so that the close does not reset the connection
// before the client has read the answer.
constexpr std::chrono::milliseconds kLinger{1000};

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

// The fields of a head in the canonical form of check_head(): a request
// line, then "name: value" lines, each ended by CRLF.
httplib::Headers header_fields(std::string_view head) {
    httplib::Headers fields;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        const auto end = head.find("\r\n", at);
        if (end == std::string_view::npos || end == at) break;
        const std::string_view line = head.substr(at, end - at);
        const auto colon = line.find(": ");
        if (colon != std::string_view::npos) {
            fields.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        }
        at = end;
    }
    return fields;
}

}  // namespace

struct GuardedServer::Connection {
    enum class State { Idle, Head, Body, Busy, Lingering };

    int fd = -1;
    std::string buffer;
    State state = State::Idle;
    Clock::time_point deadline;
    // Since when it has waited for a complete request (eviction order).
    Clock::time_point waiting_since;
    AcceptedHead head;
    std::size_t head_size = 0;
    unsigned served = 0;
    bool eof = false;         // the peer sends nothing more
    bool dispatched = false;  // handed to a worker; read by the reception thread only

    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
};

struct GuardedServer::Reception {
    int own_port = 0;
    ReceptionLimits limits;
    std::function<void(std::shared_ptr<Connection>)> serve;
    std::unique_ptr<WorkerPool> pages;
    std::unique_ptr<WorkerPool> signin;
    std::function<bool(const httplib::Headers&)> sign_in_gate;

    int wake_fd = -1;
    std::thread thread;

    std::mutex mutex;  // guards the members below
    std::vector<std::shared_ptr<Connection>> inbox;
    bool stopping = false;
    int listen_fd = -1;
    bool accepting = false;
    bool stop_requested = false;
    bool listening_ended = false;
    std::condition_variable listening;
    std::atomic<bool> running{false};

    // Touched by the reception thread only.
    std::vector<std::shared_ptr<Connection>> open;
    int accepting_fd = -1;
    // At the cap with every connection within its grace: when the first
    // grace ends and accepting goes on.
    std::optional<Clock::time_point> accept_resume;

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

    void dispatch(const std::shared_ptr<Connection>& cp) {
        Connection& c = *cp;
        WorkerPool& lane = c.head.sign_in ? *signin : *pages;
        const std::size_t bound = c.head.sign_in ? limits.signin_queue : limits.page_queue;
        c.state = Connection::State::Busy;
        c.dispatched = true;
        if (!lane.try_spawn([this, cp] { serve(cp); }, bound)) {
            c.dispatched = false;
            refuse(c, RefusedHead{503, "Service Unavailable", "Too many requests"});
        }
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
            if (c.head.sign_in && c.head.head.starts_with("POST ") && sign_in_gate &&
                !sign_in_gate(header_fields(c.head.head))) {
                refuse(c, RefusedHead{403, "Forbidden",
                                      "Forbidden: this function answers only the program's own "
                                      "calls"});
                return;
            }
            c.head_size = *end;
            c.state = State::Body;
            c.deadline = Clock::now() + limits.body;
            if (c.head.expects_continue && c.buffer.size() == c.head_size) {
                send_now(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if (c.state == State::Body && c.buffer.size() >= c.head_size + c.head.body_length) {
            dispatch(cp);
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

    // At the cap, closes one connection for a new one: one that is closing
    // anyway, else the oldest idle one past its grace, else the oldest
    // half-sent one past its grace. False when every one is within its
    // grace; accept_resume then says when the first grace ends.
    bool make_room(Clock::time_point now) {
        const auto rank = [](const Connection& c) {
            switch (c.state) {
                case Connection::State::Lingering:
                    return 0;
                case Connection::State::Idle:
                    return 1;
                default:
                    return 2;
            }
        };
        auto victim = open.end();
        std::optional<Clock::time_point> first_grace_end;
        for (auto it = open.begin(); it != open.end(); ++it) {
            const Connection& c = **it;
            const bool closing = c.state == Connection::State::Lingering;
            if (!closing && now - c.waiting_since < limits.grace) {
                const auto ends = c.waiting_since + limits.grace;
                if (!first_grace_end || ends < *first_grace_end) first_grace_end = ends;
                continue;
            }
            if (victim == open.end() || rank(c) < rank(**victim) ||
                (rank(c) == rank(**victim) && c.waiting_since < (*victim)->waiting_since)) {
                victim = it;
            }
        }
        if (victim == open.end()) {
            accept_resume = first_grace_end.value_or(now + limits.grace);
            return false;
        }
        open.erase(victim);
        return true;
    }

    void accept_all() {
        for (;;) {
            // Room is made only for a connection that is there to take it.
            if (open.size() >= limits.max_connections) {
                pollfd waiting{accepting_fd, POLLIN, 0};
                if (::poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) return;
                if (!make_room(Clock::now())) return;
            }
            const int fd = ::accept4(accepting_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // EAGAIN: all taken. Out of descriptors or memory: the
                // waiting connections stay queued until a close frees one.
                return;
            }
            auto c = std::make_shared<Connection>();
            c->fd = fd;
            c->waiting_since = Clock::now();
            c->deadline = c->waiting_since + limits.idle;
            open.push_back(std::move(c));
        }
    }

    // Follows what the listening side asks: start accepting, or stop and
    // close what waits for a request.
    void update_listening() {
        int closing = -1;
        {
            std::lock_guard lock(mutex);
            if (accepting && accepting_fd < 0 && !stop_requested) accepting_fd = listen_fd;
            if (!stop_requested || listening_ended) return;
            closing = listen_fd;
            listen_fd = -1;
            listening_ended = true;
        }
        if (closing >= 0) ::close(closing);
        accepting_fd = -1;
        open.clear();
        running = false;
        listening.notify_all();
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                for (auto& c : inbox) {
                    c->dispatched = false;
                    c->waiting_since = Clock::now();
                    open.push_back(std::move(c));
                }
                inbox.clear();
            }
            update_listening();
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

            // Full of connections within their grace: the new ones wait in
            // the kernel's queue until one ends or a grace does.
            if (accept_resume && (open.size() < limits.max_connections || *accept_resume <= now)) {
                accept_resume.reset();
            }
            fds.clear();
            fds.push_back(pollfd{wake_fd, POLLIN, 0});
            // Ignored while negative.
            fds.push_back(pollfd{accept_resume ? -1 : accepting_fd, POLLIN, 0});
            auto next = now + std::chrono::seconds(60);
            if (accept_resume) next = std::min(next, *accept_resume);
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
            // `open` is unchanged since fds was built from it; new
            // connections join it only after its ready ones were read.
            constexpr std::size_t kFirst = 2;
            for (std::size_t n = kFirst; n < fds.size(); ++n) {
                const auto& c = open[n - kFirst];
                if (!c->eof && (fds[n].revents & (POLLIN | POLLHUP | POLLERR))) read_from(c);
            }
            drop_dispatched();
            if (fds[1].revents & POLLIN) accept_all();
        }
    }
};

GuardedServer::GuardedServer(int own_port, ReceptionLimits limits)
    : reception_(std::make_shared<Reception>()) {
    reception_->own_port = own_port;
    reception_->limits = limits;
    reception_->serve = [this](std::shared_ptr<Connection> c) { serve(std::move(c)); };
    reception_->pages = std::make_unique<WorkerPool>(
        limits.page_workers != 0 ? limits.page_workers : WorkerPool::default_size());
    reception_->signin = std::make_unique<WorkerPool>(limits.signin_workers);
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
    // Requests not yet started are dropped; those being answered still use
    // this server, and each ends within the write limit.
    reception_->pages.reset();
    reception_->signin.reset();
    reception_->open.clear();
    reception_->inbox.clear();
    if (reception_->listen_fd >= 0) ::close(reception_->listen_fd);
    ::close(reception_->wake_fd);
}

bool GuardedServer::bind_to_port(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    int fd = -1;
    int error = EADDRNOTAVAIL;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        errno = error;
        return false;
    }
    std::lock_guard lock(reception_->mutex);
    if (reception_->listen_fd >= 0 || reception_->listening_ended) {
        ::close(fd);
        errno = EISCONN;
        return false;
    }
    reception_->listen_fd = fd;
    return true;
}

int GuardedServer::bind_to_any_port(const std::string& host) {
    if (!bind_to_port(host, 0)) return -1;
    std::string ip;
    int port = -1;
    std::lock_guard lock(reception_->mutex);
    address_of(reception_->listen_fd, false, ip, port);
    return port;
}

bool GuardedServer::listen_after_bind() {
    {
        std::unique_lock lock(reception_->mutex);
        if (reception_->listen_fd < 0 || reception_->stop_requested) return false;
        reception_->accepting = true;
        reception_->running = true;
    }
    reception_->wake();
    std::unique_lock lock(reception_->mutex);
    reception_->listening.wait(lock, [this] { return reception_->listening_ended; });
    return true;
}

bool GuardedServer::is_running() const { return reception_->running; }

void GuardedServer::set_sign_in_gate(std::function<bool(const httplib::Headers&)> admits) {
    reception_->sign_in_gate = std::move(admits);
}

void GuardedServer::stop() {
    {
        std::lock_guard lock(reception_->mutex);
        reception_->stop_requested = true;
    }
    reception_->wake();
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
