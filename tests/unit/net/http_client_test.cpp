/*
 * Runs the HTTP client against servers on the loopback interface, both through the awaitable Fetch
 * and through perform_blocking. The Fetch tests cover shared cookies, the thread a coroutine
 * resumes on, and cancelling before or after the reply has reached the executor. The others cover
 * how failures are classified and what a blocking request sends and returns. Handlers run on
 * server threads, so tests order events by awaiting an answer, by GatedServer's lock or by
 * watching the executor's queue.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/blocking.h"
#include "net/fetch.h"
#include "unit/net/local_servers.h"
#include "unit/net/sync_await.h"

namespace tessarin::net {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::RawServer;
using testing::TestTask;

HttpRequest post(std::string url, std::optional<std::string> body = std::nullopt) {
    return HttpRequest{"POST", std::move(url), {}, std::move(body)};
}

TEST(HttpClient, CookieSetByOneAnswerIsSentWithTheNext) {
    LocalServer local;
    // The starting value separates a handler that never ran from one that ran without a cookie,
    // which would store an empty string.
    std::string seen_cookie = "<none>";
    local.server.Post("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_content("null", "application/json");
    });
    local.server.Post("/next", [&](const httplib::Request& req, httplib::Response& res) {
        seen_cookie = req.get_header_value("Cookie");
        res.set_content("null", "application/json");
    });

    // The two requests use separate Fetch objects and separate executors, so the cookie has to be
    // kept somewhere that outlives a single request.
    ASSERT_TRUE(testing::sync_await(Fetch(post(local.url("/login")))));
    auto next = testing::sync_await(Fetch(post(local.url("/next"), "{}")));
    ASSERT_TRUE(next) << next.error().description;
    EXPECT_EQ(next->status, 200);
    // Just the name and value come back; the Path attribute is not sent.
    EXPECT_EQ(seen_cookie, "session=abc123");
}

TEST(HttpClient, ResumesOnTheExecutorOfTheAwaitingThread) {
    LocalServer local;
    local.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "text/plain");
    });

    // Two threads, each with its own executor, await at the same time.
    auto await_on_own_thread = [&](std::string body, std::thread::id& resumed_on,
                                   std::string& answer) {
        // The body is copied because this parameter ends when the outer lambda returns, while the
        // thread goes on. The id and answer are references to the test's locals, which stay alive
        // until after the joins.
        return std::thread([&, body] {
            async::ManualExecutor executor;
            async::Executor::Scope scope(&executor);
            bool done = false;
            Fetch fetch(post(local.url("/echo"), body));
            // The coroutine lambda captures nothing and takes its state as parameters. The closure
            // is a temporary that dies at the end of this statement, so captures would dangle
            // after the first suspension, whereas parameters live in the coroutine frame.
            TestTask task = [](Fetch& f, std::thread::id& on, std::string& out,
                               bool& finished) -> TestTask {
                auto result = co_await f;
                on = std::this_thread::get_id();
                out = result ? result->body : result.error().description;
                finished = true;
            }(fetch, resumed_on, answer, done);
            executor.run_until([&] { return done; }, 10s);
            // The frame goes before the Fetch it refers to, and before the executor leaves scope.
            task.handle.destroy();
        });
    };
    std::thread::id on_a, on_b;
    std::string answer_a, answer_b;
    std::thread a = await_on_own_thread("from a", on_a, answer_a);
    std::thread b = await_on_own_thread("from b", on_b, answer_b);
    // The ids are read before joining, since a joined std::thread reports an empty id.
    std::thread::id id_a = a.get_id(), id_b = b.get_id();
    a.join();
    b.join();
    EXPECT_EQ(answer_a, "from a");
    EXPECT_EQ(answer_b, "from b");
    EXPECT_EQ(on_a, id_a);
    EXPECT_EQ(on_b, id_b);
}

// A server whose one handler answers only when the test lets it.
struct GatedServer {
    GatedServer() {
        local.server.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // The count and the gate are guarded by one mutex. Waiting on the condition variable
            // releases it, so the test thread can take the lock and open the gate while this
            // handler is blocked.
            std::unique_lock lock(mutex);
            ++arrived;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
            res.set_content("null", "application/json");
        });
    }
    // The gate opens before the members are destroyed; otherwise stopping the server would wait on
    // a handler that is still blocked.
    ~GatedServer() { release(); }
    void wait_for_arrival() {
        std::unique_lock lock(mutex);
        // The predicate covers an arrival that came before the wait began. After 10 s the wait
        // ends without reporting a failure.
        cv.wait_for(lock, 10s, [this] { return arrived > 0; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    bool open = false;
    // Declared last and so destroyed first: the server thread is joined while the mutex and
    // condition variable its handler uses still exist.
    LocalServer local;
};

TEST(HttpClient, CancelledAwaitAppliesNothing) {
    GatedServer gated;
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);

    // Destroyed while the request is still in flight.
    bool applied = false;
    // Fetch lives on the heap so that the test can end it at a chosen moment, after the coroutine
    // that refers to it and before the reply.
    auto* fetch = new Fetch(post(gated.local.url("/slow")));
    TestTask task = [](Fetch& f, bool& flag) -> TestTask {
        co_await f;
        flag = true;
    }(*fetch, applied);
    gated.wait_for_arrival();
    task.handle.destroy();
    delete fetch;
    gated.release();
    // The executor runs for a while after the gate opens, giving a late reply the chance to resume
    // the task if cancelling had not detached it.
    executor.run_for(300ms);
    EXPECT_FALSE(applied);
}

TEST(HttpClient, ReplyAlreadyQueuedIsDroppedWhenTheTaskEnds) {
    LocalServer local;
    local.server.Post("/fast", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("null", "application/json");
    });
    async::ManualExecutor executor;
    async::Executor::Scope scope(&executor);
    bool applied = false;
    auto* fetch = new Fetch(post(local.url("/fast")));
    TestTask task = [](Fetch& f, bool& flag) -> TestTask {
        co_await f;
        flag = true;
    }(*fetch, applied);
    // Wait until the reply sits in the executor's queue, then cancel.
    for (int k = 0; k < 1000 && executor.pending() == 0; ++k) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(executor.pending(), 1u);
    task.handle.destroy();
    delete fetch;
    // The queued entry is run after its task and Fetch are gone, and must leave the flag alone.
    executor.run_until_idle();
    EXPECT_FALSE(applied);
}

TEST(HttpClient, FailuresAreClassified) {
    // Nothing listens on a port that was just closed.
    int closed_port = 0;
    {
        LocalServer gone;
        closed_port = gone.port();
    }
    auto refused =
        testing::sync_await(Fetch(post("http://127.0.0.1:" + std::to_string(closed_port) + "/x")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportFailure::Send);
    EXPECT_FALSE(refused.error().description.empty());

    // The header promises 100 bytes but 9 arrive before the connection closes. The headers were
    // complete, so the failure counts as Body.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    auto broken = testing::sync_await(Fetch(post(cut.url())));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, TransportFailure::Body) << broken.error().description;

    // The connection is accepted and closed without a single byte, so no answer ever began and the
    // failure counts as Send.
    RawServer nothing("");
    auto empty = testing::sync_await(Fetch(post(nothing.url())));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, TransportFailure::Send) << empty.error().description;

    GatedServer gated;
    // The callback receives the curl handle and sets a 200 ms limit on the whole transfer. The
    // gate stays shut, so the limit is what ends the call.
    auto timed_out = perform_blocking(post(gated.local.url("/slow")), [](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 200L);
    });
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind, TransportFailure::Timeout);
}

TEST(HttpClient, BlockingRequestSendsBodyAndReturnsTheAnswer) {
    LocalServer local;
    local.server.Put("/item", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        // The handler returns what it received in one header, which lets the test check the
        // request's content type and its UTF-8 body from the answer alone.
        res.set_header("X-Got", req.get_header_value("Content-Type") + "|" + req.body);
        res.set_content("made", "text/plain");
    });
    auto answer = perform_blocking(
        HttpRequest{"PUT", local.url("/item"), {{"Content-Type", "text/plain"}}, "é body"});
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "made");
    // Without this flag, a missing header would skip the comparison and pass unnoticed.
    bool found = false;
    for (const auto& [name, value] : answer->headers) {
        if (name == "X-Got") {
            found = true;
            EXPECT_EQ(value, "text/plain|é body");
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tessarin::net
