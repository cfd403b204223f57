// What the listener holds and for whom: accepted connections stay out of
// child processes, page requests cannot hold the sign-in's workers, and
// clients that merely hold sockets cannot shut others out.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/guarded_server.h"
#include "main/request_head.h"
#include "net/blocking.h"

extern char** environ;

namespace tessarin::app {
namespace {

using namespace std::chrono_literals;

const std::string kSignIn = "/api/check_oauth_result1024594664389460135";

// Holds page handlers until released.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void await_waiting(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class ListenerLimits : public ::testing::Test {
protected:
    void start(ReceptionLimits limits) {
        server_ = std::make_unique<GuardedServer>(8080, limits);
        server_->Get("/oauth/callback", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("signed in", "text/plain");
        });
        server_->Post(kSignIn, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("result", "text/plain");
        });
        server_->Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            gate_.wait();
            res.set_content("page", "text/plain");
        });
        server_->Get("/.*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("page", "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        gate_.open();
        for (int fd : fds_) ::close(fd);
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    int connect_to() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        fds_.push_back(fd);
        return fd;
    }
    static void send_text(int fd, const std::string& s) {
        ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // Everything until the peer closes (each request here asks for that).
    static std::string read_all(int fd) {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    static std::string get(const std::string& path, const std::string& extra = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra +
               "Connection: close\r\n\r\n";
    }
    std::string exchange(const std::string& request) {
        const int fd = connect_to();
        send_text(fd, request);
        return read_all(fd);
    }

    std::unique_ptr<GuardedServer> server_;
    Gate gate_;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> fds_;
};

// The inodes of this network namespace's TCP sockets.
std::set<std::string> tcp_inodes() {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int n = 0; n < 10 && fields >> field; ++n) {
            }
            inodes.insert(field);
        }
    }
    return inodes;
}

// The descriptors of process `pid` that are TCP sockets (libcurl's own
// wake-up socket pair is of no peer and not counted).
std::vector<std::string> tcp_sockets_of(pid_t pid) {
    const auto tcp = tcp_inodes();
    std::vector<std::string> found;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {"cannot list " + dir};
    while (dirent* e = ::readdir(d)) {
        char target[256] = {};
        const std::string link = dir + "/" + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target);
        if (n > 0 && text.starts_with("socket:[") &&
            tcp.contains(text.substr(8, text.size() - 9))) {
            found.push_back(std::string(e->d_name) + " -> " + text);
        }
    }
    ::closedir(d);
    return found;
}

TEST_F(ListenerLimits, AChildProcessInheritsNeitherTheListenerNorAnyConnection) {
    start({.page_workers = 2});
    const int fd = connect_to();
    send_text(fd, get("/held"));
    // The program's own outgoing requests, too.
    net::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + "/held";
    request.headers = {{"Host", "127.0.0.1:8080"}};
    net::HttpResult outgoing;
    std::thread client([&] { outgoing = net::perform_blocking(request); });
    gate_.await_waiting(2);  // both connections accepted and being answered

    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    const auto inherited = tcp_sockets_of(child);
    const auto own = tcp_sockets_of(::getpid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_GE(own.size(), 4u);  // listener, page connection, both ends of the outgoing one
    EXPECT_TRUE(inherited.empty()) << inherited.front();

    gate_.open();
    EXPECT_NE(read_all(fd).find("\r\n\r\npage"), std::string::npos);
    client.join();
    ASSERT_TRUE(outgoing);
    EXPECT_EQ(outgoing->body, "page");
}

TEST_F(ListenerLimits, PageRequestsThatWaitDoNotHoldTheSignIn) {
    start({.page_workers = 2, .page_queue = 3});
    // Two page workers held, three requests waiting for them: ten more are
    // refused at once rather than held.
    std::vector<int> pages;
    for (int n = 0; n < 15; ++n) {
        pages.push_back(connect_to());
        send_text(pages.back(), get("/held"));
    }
    gate_.await_waiting(2);
    // The sign-in is answered while the pages wait.
    EXPECT_NE(exchange(get("/oauth/callback?state=s")).find("\r\n\r\nsigned in"),
              std::string::npos);
    EXPECT_NE(exchange("POST " + kSignIn +
                       " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 2\r\n"
                       "Connection: close\r\n\r\n{}")
                  .find("\r\n\r\nresult"),
              std::string::npos);

    gate_.open();
    int served = 0;
    int refused = 0;
    for (int fd : pages) {
        const std::string answer = read_all(fd);
        if (answer.ends_with("\r\n\r\npage")) ++served;
        if (answer.starts_with("HTTP/1.1 503 Service Unavailable\r\n") &&
            answer.ends_with("Too many requests")) {
            ++refused;
        }
    }
    EXPECT_EQ(served, 5);
    EXPECT_EQ(refused, 10);
}

TEST_F(ListenerLimits, AtTheCapTheLongestWaitingConnectionMakesRoom) {
    start({.max_connections = 4});
    // Sockets that send nothing, or half a head, keep the cap full.
    std::vector<int> holders;
    for (int n = 0; n < 4; ++n) holders.push_back(connect_to());
    send_text(holders[2], "GET / HTTP/1.1\r\nHost: 127.0");
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        // A new client is answered; the longest waiting holder leaves.
        EXPECT_NE(exchange(get("/oauth/callback?state=s")).find("\r\n\r\nsigned in"),
                  std::string::npos);
        holders.push_back(connect_to());
    }
    char byte = 0;
    for (std::size_t n = 0; n < holders.size(); ++n) {
        SCOPED_TRACE(n);
        if (n < 6) {
            EXPECT_EQ(::recv(holders[n], &byte, 1, 0), 0);  // closed, without an answer
        } else {
            EXPECT_EQ(::recv(holders[n], &byte, 1, MSG_DONTWAIT), -1);  // still open
            EXPECT_EQ(errno, EAGAIN);
        }
    }
}

TEST_F(ListenerLimits, HeaderLinesUpToTheLineBoundAreServedLongerOnesRefused431) {
    start({});
    const std::size_t name_and_colon = std::string("X-Long: ").size();
    const std::pair<std::size_t, const char*> cases[] = {
        {kMaxHeaderLine, "HTTP/1.1 200 OK\r\n"},
        {kMaxHeaderLine + 1, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {12 * 1024, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {16 * 1024 - 200, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const auto& [line, status] : cases) {
        SCOPED_TRACE(line);
        const std::string answer =
            exchange(get("/", "X-Long: " + std::string(line - name_and_colon, 'a') + "\r\n"));
        EXPECT_TRUE(answer.starts_with(status)) << answer.substr(0, 80);
        EXPECT_FALSE(answer.ends_with("\r\n\r\n")) << "an answer without a body";
    }
}

}  // namespace
}  // namespace tessarin::app
