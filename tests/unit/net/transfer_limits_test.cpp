// Answers that never come, stop coming or never end fail with a clear error
// instead of holding the window for ever.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "net/blocking.h"
#include "net/fetch.h"
#include "net/transfer.h"
#include "unit/net/local_servers.h"
#include "unit/net/sync_await.h"

namespace tessarin::net {
namespace {

using namespace std::chrono_literals;

// Narrows the limits for one test and puts the previous ones back.
class NarrowLimits {
public:
    // The current limits are copied before the body replaces them. Restoring in the destructor
    // also covers a test that leaves early through a failed ASSERT, so later tests do not inherit
    // narrow limits.
    explicit NarrowLimits(TransferLimits narrow) : saved_(transfer_limits()) {
        set_transfer_limits(narrow);
    }
    ~NarrowLimits() { set_transfer_limits(saved_); }

private:
    TransferLimits saved_;
};

// Goes through Fetch, the route these limits apply to, and sends a POST without a body.
HttpResult fetch(const std::string& url) {
    return testing::sync_await(Fetch(HttpRequest{"POST", url, {}, std::nullopt}));
}

TEST(TransferLimits, TheDefaultsAreFarAboveRealAnswers) {
    const TransferLimits limits = transfer_limits();
    EXPECT_EQ(limits.connect, 10s);
    EXPECT_EQ(limits.silence, 60s);
    // This is 67,108,864 bytes.
    EXPECT_EQ(limits.answer_bytes, 64u * 1024 * 1024);
}

TEST(TransferLimits, AnOutsizedAnswerFailsWithItsBound) {
    // The two paths exceed 1000 bytes in different ways. A sized answer announces 5000 in its
    // Content-Length, while a chunked one gives no total, so its size is known only by counting:
    // parts of 400 bytes pass the bound with the third, at 1200.
    NarrowLimits narrow({.connect = 5s, .silence = 5s, .answer_bytes = 1000});
    testing::LocalServer local;
    local.server.Post("/sized", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "application/json");
    });
    local.server.Post("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            const std::string part(400, 'y');
            for (int n = 0; n < 10; ++n) {
                sink.write(part.data(), part.size());
            }
            // Marks the end of the chunked body; without it the server would call the provider
            // again for more data.
            sink.done();
            return true;
        });
    });
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        auto result = fetch(local.url(path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, TransportFailure::Body);
        EXPECT_EQ(result.error().description,
                  "the answer is larger than 1000 bytes, the most accepted");
        // The back end's bound is not the server side's: an update download
        // is far larger than any back-end answer, and its caller bounds it.
        auto server_side = perform_blocking(HttpRequest{"POST", local.url(path), {}, std::nullopt});
        // The same narrow limits are still in force here, yet the full body arrives: 5000 bytes,
        // or 10 parts of 400.
        ASSERT_TRUE(server_side) << server_side.error().description;
        EXPECT_EQ(server_side->body.size(), std::string_view(path) == "/sized" ? 5000u : 4000u);
    }
}

TEST(TransferLimits, ABackEndThatStopsSendingOrNeverAcceptsFails) {
    // Each limit is shorter than the delay it meets. The handler sleeps 2.5 s against 1 s of
    // allowed silence, and the later connection gets no reply within 500 ms. The expected messages
    // print the first in seconds and the second in milliseconds.
    NarrowLimits narrow({.connect = 500ms, .silence = 1s, .answer_bytes = 1u << 20});
    testing::LocalServer local;
    local.server.Post("/silent", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(2500ms);
        res.set_content("[]", "application/json");
    });
    auto silent = fetch(local.url("/silent"));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, TransportFailure::Timeout);
    EXPECT_EQ(silent.error().description,
              "the mail back end at " + local.url("/silent") + " sent nothing for 1 s");

    // A full accept queue drops new connection attempts unanswered.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero so that the system picks a free one; getsockname then reads the
    // choice back into the same structure.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(holder, 0);
    std::vector<int> fillers;
    // On Linux a backlog of 0 still lets a connection in, so several attempts are made to fill the
    // queue. Nothing ever accepts from it.
    for (int n = 0; n < 3; ++n) {
        // Non-blocking sockets make connect return at once; a blocking one would hang here as soon
        // as the queue was full.
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(f);
    }
    // Gives the loopback handshakes time to finish, so the queue is full before the measured
    // request starts.
    std::this_thread::sleep_for(200ms);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    auto unanswered = fetch(url);
    // The sockets are closed before the assertions, because a failed ASSERT returns immediately
    // and would leave them open.
    for (int f : fillers) ::close(f);
    ::close(holder);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error().kind, TransportFailure::Timeout);
    EXPECT_EQ(unanswered.error().description,
              "no connection to the mail back end at " + url + " within 500 ms");
}

}  // namespace
}  // namespace tessarin::net
