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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/guarded_server.h"
#include "main/request_head.h"
#include "net/blocking.h"
#include "text/sign_in.h"

extern char** environ;

namespace tessarin::app {
namespace {

using namespace std::chrono_literals;

const std::string kSignIn(text::kCheckOAuthResultPath);
const std::string kHeldSignIn(text::kStartOAuthFlowPath);

// Holds page handlers until released.
class Gate {
public:
    // Counts the caller, then blocks it until open(). The gate does not close again, so handlers
    // arriving after open() pass straight through.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Wakes a test blocked in await_waiting(), which sleeps on the same condition variable.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns once n handlers have entered wait(). There is no timeout, so n must not exceed the
    // workers that can be inside a held handler at once.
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

// Runs a GuardedServer whose limits each test chooses through start(). Handlers that pass through
// gate_ occupy their workers for as long as the test wants, which makes full queues reproducible.
class ListenerLimits : public ::testing::Test {
protected:
    // Called by the test itself rather than from SetUp(), since the limits differ. A test that
    // wants a sign-in gate must fill sign_in_gate_ beforehand, because it is read here once.
    void start(ReceptionLimits limits) {
        server_ = std::make_unique<GuardedServer>(8080, limits);
        server_->Get("/oauth/callback", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("signed in", "text/plain");
        });
        server_->Post(kSignIn, [this](const httplib::Request&, httplib::Response& res) {
            ++sign_in_calls_;
            res.set_content("result", "text/plain");
        });
        server_->Post(kHeldSignIn, [this](const httplib::Request&, httplib::Response& res) {
            // Counted before blocking, so a call held at the gate already shows in the total.
            ++sign_in_calls_;
            gate_.wait();
            res.set_content("started", "text/plain");
        });
        if (sign_in_gate_) server_->set_sign_in_gate(sign_in_gate_);
        // Registered ahead of the catch-all below, because httplib takes the first pattern that
        // matches.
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
        // The gate opens first: a handler still blocked in it would keep the server thread from
        // finishing, and the join below would hang. The server object goes last, as that thread
        // uses it until joined.
        gate_.open();
        for (int fd : fds_) ::close(fd);
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    int connect_to() {
        // Close-on-exec keeps the test's own client sockets out of the spawned child, so whatever
        // is found there came from the code under test.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The fixture owns the descriptor and closes it in TearDown(); tests and read_all() leave
        // it open.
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
    // `extra` holds whole header lines, each with its own CRLF, since the Connection line follows
    // directly.
    static std::string get(const std::string& path, const std::string& extra = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra +
               "Connection: close\r\n\r\n";
    }
    // Uses a fresh connection for one request. The request must ask for the connection to be
    // closed, or the read lasts until the timeout.
    std::string exchange(const std::string& request) {
        const int fd = connect_to();
        send_text(fd, request);
        return read_all(fd);
    }

    std::unique_ptr<GuardedServer> server_;
    std::function<bool(const httplib::Headers&)> sign_in_gate_;
    std::atomic<int> sign_in_calls_{0};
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
            // Reads ten whitespace-separated columns and keeps the last one, the inode.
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
    // A listing that fails yields an entry rather than an empty result, so a test expecting no
    // sockets cannot pass by mistake.
    if (d == nullptr) return {"cannot list " + dir};
    while (dirent* e = ::readdir(d)) {
        char target[256] = {};
        const std::string link = dir + "/" + e->d_name;
        // readlink() adds no terminating zero; the zeroed buffer with one byte held back supplies
        // it.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target);
        // The link reads like "socket:[12345]": the prefix takes 8 characters, and 14 - 9 leaves
        // the 5 digits between the brackets.
        if (n > 0 && text.starts_with("socket:[") &&
            tcp.contains(text.substr(8, text.size() - 9))) {
            found.push_back(std::string(e->d_name) + " -> " + text);
        }
    }
    ::closedir(d);
    return found;
}

TEST_F(ListenerLimits, AChildProcessInheritsNeitherTheListenerNorAnyConnection) {
    // Two workers are needed, one for the raw connection and one for the outgoing request, as both
    // stay in the held handler.
    start({.page_workers = 2});
    const int fd = connect_to();
    send_text(fd, get("/held"));
    // The program's own outgoing requests, too.
    net::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + "/held";
    request.headers = {{"Host", "127.0.0.1:8080"}};
    net::HttpResult outgoing;
    // perform_blocking() cannot return before the gate opens, so it gets its own thread;
    // `outgoing` is read only after the join.
    std::thread client([&] { outgoing = net::perform_blocking(request); });
    gate_.await_waiting(2);  // both connections accepted and being answered

    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    // Without file actions or attributes the child receives every descriptor that is not marked
    // close-on-exec.
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    const auto inherited = tcp_sockets_of(child);
    const auto own = tcp_sockets_of(::getpid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Shows that the scan does find sockets; otherwise the empty result for the child would prove
    // nothing.
    EXPECT_GE(own.size(), 4u);  // listener, page connection, both ends of the outgoing one
    // The message is evaluated on failure only, so front() is not called on an empty vector.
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
    // The other sign-in route, a POST with a body, must get through as well while both page
    // workers are held.
    EXPECT_NE(exchange("POST " + kSignIn +
                       " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 2\r\n"
                       "Connection: close\r\n\r\n{}")
                  .find("\r\n\r\nresult"),
              std::string::npos);

    gate_.open();
    int served = 0;
    int refused = 0;
    // Refused answers have been waiting in their sockets; the five accepted requests finish now
    // that the gate is open.
    for (int fd : pages) {
        const std::string answer = read_all(fd);
        if (answer.ends_with("\r\n\r\npage")) ++served;
        // Status and body must both match. An answer of another kind adds to neither count and
        // shows up in the totals.
        if (answer.starts_with("HTTP/1.1 503 Service Unavailable\r\n") &&
            answer.ends_with("Too many requests")) {
            ++refused;
        }
    }
    EXPECT_EQ(served, 5);
    EXPECT_EQ(refused, 10);
}

TEST_F(ListenerLimits, ByDefaultAPageLoadsWorthOfRequestsWaitsRatherThanBeingRefused) {
    // A page's assets, a sign-in's pages and the reloads of other windows
    // arrive at once: with two workers held, two hundred requests wait.
    start({.page_workers = 2});
    // page_queue keeps its default, which must hold the 198 requests left over once two are with
    // the workers.
    std::vector<int> pages;
    for (int n = 0; n < 200; ++n) {
        pages.push_back(connect_to());
        send_text(pages.back(), get("/held"));
    }
    gate_.await_waiting(2);
    std::this_thread::sleep_for(300ms);  // the heads read and the requests queued
    // Opening earlier would let the workers drain the queue while it fills, and its capacity would
    // go untested.
    gate_.open();
    int served = 0;
    for (int fd : pages) served += read_all(fd).ends_with("\r\n\r\npage") ? 1 : 0;
    EXPECT_EQ(served, 200);
}

// Whether the peer has closed `fd` (without an answer), else it is still open.
bool closed_by_peer(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    // A reset counts as closed too, since closing a socket with unread input sends one. No data
    // yet (EAGAIN) or a received byte means it is not known to be closed.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST_F(ListenerLimits, AtTheCapTheOldestIdleConnectionMakesRoomAfterItsGrace) {
    start({.max_connections = 4, .grace = 100ms});
    // Sockets that send nothing, or half a head, keep the cap full.
    std::vector<int> holders;
    // Connected one after another, so the index gives the age: holder 0 is the oldest.
    for (int n = 0; n < 4; ++n) holders.push_back(connect_to());
    // Having sent part of a head, holder 2 ranks behind the silent ones and is the last of these
    // four to go.
    send_text(holders[2], "GET / HTTP/1.1\r\nHost: 127.0");
    // Within their grace none is closed: the new client waits for it.
    const auto start_time = std::chrono::steady_clock::now();
    EXPECT_NE(exchange(get("/oauth/callback?state=s")).find("\r\n\r\nsigned in"),
              std::string::npos);
    // The holders connected shortly before the clock was read, so the wait may measure a little
    // under the 100 ms grace.
    EXPECT_GE(std::chrono::steady_clock::now() - start_time, 90ms);
    // Idle ones go first, oldest first; then the oldest half-sent one. Each
    // round adds a half-sent holder, so that the cap stays full.
    const std::vector<std::vector<bool>> closed_after = {
        {true, false, false, false},
        {true, true, false, false},
        {true, true, false, true},
        {true, true, true, true},
    };
    // The holders go in the order 0, 1, 3, 2: the silent ones by age, then the half-sent one. Each
    // exchange takes the freed place and gives it back when its connection closes.
    for (std::size_t round = 0; round < closed_after.size(); ++round) {
        SCOPED_TRACE(round);
        // Round 0 checks the effect of the timed exchange above, so it sends none of its own.
        if (round > 0) {
            EXPECT_NE(exchange(get("/oauth/callback?state=s")).find("\r\n\r\nsigned in"),
                      std::string::npos);
        }
        // Gives the close time to reach the client before the sockets are probed.
        std::this_thread::sleep_for(20ms);
        for (std::size_t n = 0; n < 4; ++n) {
            EXPECT_EQ(closed_by_peer(holders[n]), closed_after[round][n]) << "holder " << n;
        }
        // Takes the place the exchange gave back, so the next round starts at the cap of 4 again.
        holders.push_back(connect_to());
        send_text(holders.back(), "GET / HTTP/1.1\r\nHost: 127.0");
    }
    // The four added holders are younger than holder 2, so none of them may have been closed.
    for (std::size_t n = 4; n < holders.size(); ++n) EXPECT_FALSE(closed_by_peer(holders[n])) << n;
}

// A flood of sockets that send nothing, connecting right behind the user's
// request, never closes that request before it was read.
TEST_F(ListenerLimits, AFloodOfIdleConnectionsDoesNotCloseARequestBeforeItIsRead) {
    start({.max_connections = 4, .grace = 50ms});
    int answered = 0;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        const int user = connect_to();
        send_text(user, get("/oauth/callback?state=s"));
        // Twelve silent sockets are three times the cap. They stay open until TearDown(), so the
        // pressure grows from round to round.
        for (int n = 0; n < 12; ++n) connect_to();
        // A connection closed early gives a text without the page and simply lowers the count
        // checked at the end.
        if (read_all(user).find("\r\n\r\nsigned in") != std::string::npos) ++answered;
    }
    EXPECT_EQ(answered, kRounds);
}

TEST_F(ListenerLimits, SignInCallsTheGateRefusesTakeNoSignInWorker) {
    sign_in_gate_ = [](const httplib::Headers& fields) {
        // httplib compares header names without regard to case, so this finds the
        // "X-Sign-In-Secret" sent below.
        auto it = fields.find("x-sign-in-secret");
        return it != fields.end() && it->second == "s3cret";
    };
    start({.signin_workers = 1, .signin_queue = 1});
    const auto post = [](const std::string& path, const std::string& extra) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra +
               "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
    };
    const std::string own = "X-Sign-In-Secret: s3cret\r\n";
    // The one worker and the one queued place, held by the program's own calls.
    std::vector<int> held;
    for (int n = 0; n < 2; ++n) {
        held.push_back(connect_to());
        send_text(held.back(), post(kHeldSignIn, own));
    }
    // Only one of the two can be in the handler, as there is one worker; the other stays queued.
    gate_.await_waiting(1);
    const struct {
        const char* what;
        std::string extra;
    } foreign[] = {
        {"no secret", ""},
        {"empty secret", "X-Sign-In-Secret: \r\n"},
        {"wrong secret", "X-Sign-In-Secret: s3creT\r\n"},
        {"longer secret", "X-Sign-In-Secret: s3cret0\r\n"},
    };
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.what);
        // Answers arriving while the only worker is still blocked show that a refusal needs
        // neither a worker nor a place in the queue.
        for (int n = 0; n < 10; ++n) {
            const std::string answer = exchange(post(kSignIn, c.extra));
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
        }
    }
    // This is the held call alone: the queued one has not reached its handler, and the 40 refused
    // ones never did.
    EXPECT_EQ(sign_in_calls_, 1);
    gate_.open();
    for (int fd : held) EXPECT_NE(read_all(fd).find("\r\n\r\nstarted"), std::string::npos);
    EXPECT_NE(exchange(post(kSignIn, own)).find("\r\n\r\nresult"), std::string::npos);
    // The two held calls plus the one just made.
    EXPECT_EQ(sign_in_calls_, 3);
}

TEST_F(ListenerLimits, HeaderLinesUpToTheLineBoundAreServedLongerOnesRefused431) {
    start({});
    // The measured line includes the name and colon but not the CRLF: for 12288 the value is 12288
    // - 8 = 12280 letters.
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
        // Text ending in the blank line would be a head with nothing after it; refusals must carry
        // a body too.
        EXPECT_FALSE(answer.ends_with("\r\n\r\n")) << "an answer without a body";
    }
}

}  // namespace
}  // namespace tessarin::app
