// The reception of the listener: complete requests reach the handlers, with
// their bodies, pipelined or sent in pieces; refusals come before bodies.

#include "main/guarded_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessarin::app {
namespace {

using namespace std::chrono_literals;

const std::string kSignIn = "/api/check_oauth_result1024594664389460135";

// Each test gets its own server on a free loopback port, run by a background thread, and talks to
// it over raw sockets so that it controls how the bytes are split.
class Reception : public ::testing::Test {
protected:
    void SetUp() override {
        // Both handlers echo what they were given, so an answer shows which body or path reached
        // them.
        server_.Post(kSignIn, [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("got " + req.body, "text/plain");
        });
        server_.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("page " + req.path, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // The port is bound before the thread starts, so clients know it; the wait below ensures
        // that stop() meets a running server.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // Stopping makes listen_after_bind() return, without which the join would not end.
        server_.stop();
        thread_.join();
    }

    int connect_to() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    }
    static void send_text(int fd, const std::string& s) {
        // With MSG_NOSIGNAL a closed peer shows up as a failed send instead of a SIGPIPE that ends
        // the test program.
        ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // Reads until `needle` has arrived, the peer closes or nothing comes for 5 s.
    static std::string read_until(int fd, const std::string& needle) {
        std::string out;
        char buf[4096];
        // The search covers all text so far, so a needle split over two reads is still found.
        while (out.find(needle) == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Host names are checked against the listener's fixed port.
    GuardedServer server_{8080, ReceptionLimits{.idle = 2s, .head = 1s, .body = 1s}};
    // The port really bound, used for connecting; the Host headers name 8080 instead.
    int port_ = 0;
    std::thread thread_;
};

TEST_F(Reception, ABodySentInPiecesAfterContinueReachesTheHandler) {
    int fd = connect_to();
    send_text(fd, "POST " + kSignIn +
                      " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 11\r\n"
                      "Expect: 100-continue\r\n\r\n");
    EXPECT_NE(read_until(fd, "\r\n\r\n").find("HTTP/1.1 100 Continue"), std::string::npos);
    // The 11 announced bytes come as 4 and then 7, with a pause well below the 1 s body limit.
    send_text(fd, "{\"st");
    std::this_thread::sleep_for(100ms);
    send_text(fd, "ate\":1}");
    const std::string answer = read_until(fd, "got {\"state\":1}");
    EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("got {\"state\":1}"), std::string::npos) << answer;
    ::close(fd);
}

TEST_F(Reception, PipelinedRequestsAreAnsweredInTurnOnOneConnection) {
    int fd = connect_to();
    // All three requests leave in one send. The third starts right after the two body bytes "hi",
    // so reading past Content-Length would spoil it.
    send_text(fd,
              "GET /one HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"
              "POST " +
                  kSignIn +
                  " HTTP/1.1\r\nHost: localhost:8080\r\nContent-Length: 2\r\n\r\nhi"
                  "GET /three HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
    const std::string answer = read_until(fd, "page /three");
    const auto one = answer.find("page /one");
    const auto two = answer.find("got hi");
    const auto three = answer.find("page /three");
    ASSERT_NE(three, std::string::npos) << answer;
    // A missing answer gives npos, the largest value, so these comparisons fail for it too.
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    ::close(fd);
}

TEST_F(Reception, AHeadOrBodyThatStopsComingIsAnswered408AndClosed) {
    // The first start lacks the blank line that ends a head; the second announces 9 body bytes and
    // sends 3. Both 1 s limits expire well before the client's 5 s receive timeout.
    for (const std::string& start :
         {std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"),
          "POST " + kSignIn +
              " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 9\r\n\r\nabc"}) {
        SCOPED_TRACE(start);
        int fd = connect_to();
        send_text(fd, start);
        const std::string answer = read_until(fd, "\r\n\r\nRequest Timeout");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
        char byte = 0;
        // 0 means an orderly close, whereas a connection left open would time out with -1.
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed
        ::close(fd);
    }
}

}  // namespace
}  // namespace tessarin::app
