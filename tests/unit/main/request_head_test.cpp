// What the listener decides from a request head alone, before any body.

#include "main/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::app {
namespace {

// The authority check_head compares against. The tables spell 8080 out in their Host lines and
// targets, so a change here must be made there too.
constexpr int kPort = 8080;
// The one path in these tables where a POST gets past the method check; a POST to "/" or to the
// accounts path is refused with 405.
const std::string kSignIn = "/api/start_oauth_flow1024594664389460135";

// Folds the verdict variant into one number, so a table row can name its outcome as a status. An
// accepted head carries no status of its own here, and 200 stands for it.
int status_of(const std::string& head) {
    auto verdict = check_head(head, kPort);
    if (auto* refused = std::get_if<RefusedHead>(&verdict)) return refused->status;
    return 200;
}

// Closes the head with the blank line. The headers argument must bring its own line endings: an
// empty one gives line, CRLF, CRLF, which is a complete head with no fields.
std::string with_headers(const std::string& line, const std::string& headers) {
    return line + "\r\n" + headers + "\r\n";
}

// Several rows hold two grounds for refusal and so pin the order of the checks. The accounts POST
// announces a gigabyte yet gets 405, so the method is judged before the length. A target in
// absolute form outranks the Host field: "Host: elsewhere" passes behind our own address, while a
// good Host does not save a foreign target.
TEST(RequestHead, RefusesByMethodHostAndFormBeforeTheBody) {
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    // 1048577 is one byte more than 1024 * 1024. The length of 23 nines does not fit in 64 bits,
    // so it has to give 413 as well and not wrap round to a small number.
    const std::pair<std::string, int> cases[] = {
        {with_headers("GET /settings HTTP/1.1", host), 200},
        {with_headers("HEAD / HTTP/1.1", "Host: LOCALHOST:8080\r\n"), 200},
        {with_headers("GET / HTTP/1.0", host), 200},
        // Every method but GET and HEAD, whatever its body.
        {with_headers("POST / HTTP/1.1", host), 405},
        {with_headers("POST /api/list_accounts15611410262638648859 HTTP/1.1",
                      host + "Content-Length: 1073741824\r\n"),
         405},
        {with_headers("PUT / HTTP/1.1", host), 405},
        {with_headers("DELETE / HTTP/1.1", host), 405},
        {with_headers("TRACE / HTTP/1.1", host), 405},
        {with_headers("CONNECT 127.0.0.1:8080 HTTP/1.1", host), 405},
        {with_headers("OPTIONS * HTTP/1.1", host), 405},
        {with_headers("BREW / HTTP/1.1", host), 405},
        // The two sign-in functions take a bounded body.
        {with_headers("POST " + kSignIn + " HTTP/1.1", host + "Content-Length: 20\r\n"), 200},
        {with_headers("POST " + kSignIn + " HTTP/1.1", host + "Content-Length: 1048577\r\n"), 413},
        {with_headers("POST " + kSignIn + " HTTP/1.1",
                      host + "Content-Length: 99999999999999999999999\r\n"),
         413},
        {with_headers("POST " + kSignIn + " HTTP/1.1", host + "Transfer-Encoding: chunked\r\n"),
         411},
        {with_headers("POST " + kSignIn + " HTTP/1.1",
                      host + "Content-Length: 5\r\nContent-Length: 6\r\n"),
         400},
        // Host: exactly one, and ours.
        {with_headers("GET / HTTP/1.1", host + host), 400},
        {with_headers("GET / HTTP/1.1", "Host: rebound.example:8080\r\n"), 403},
        {with_headers("GET / HTTP/1.1", ""), 403},
        {with_headers("GET http://127.0.0.1:8080/settings HTTP/1.1", "Host: elsewhere\r\n"), 200},
        {with_headers("GET http://evil.example/settings HTTP/1.1", host), 403},
        {with_headers("GET https://127.0.0.1:8080/ HTTP/1.1", host), 403},
        // Malformed heads.
        {with_headers("GET / HTTP/1.1", host + " folded\r\n"), 400},
        {with_headers("GET / HTTP/1.1", host + "Bad Name: x\r\n"), 400},
        {with_headers("GET / HTTP/1.1", host + "X: a\x01z\r\n"), 400},
        {with_headers("GET  / HTTP/1.1", host), 400},
        {with_headers("GET / HTTP/2.0", host), 505},
        {with_headers("GET / HTTP/1.1", host + "Expect: 100-continue\r\n"), 200},
        {with_headers("GET / HTTP/1.1", host + "Expect: something\r\n"), 417},
    };
    for (const auto& [head, status] : cases) {
        // Puts the whole head into a failure message, since the rows carry no names.
        SCOPED_TRACE(head);
        EXPECT_EQ(status_of(head), status);
    }
}

// Field count, head size and request line each have a bound; the first two answer 431, the last
// 414.
TEST(RequestHead, BoundsHeaderCountAndSize) {
    std::string many = "Host: 127.0.0.1:8080\r\n";
    // With Host this makes 65 fields in only 588 bytes, so the head is short and strains the
    // count.
    for (int n = 0; n < 64; ++n) many += "X-" + std::to_string(n) + ": 1\r\n";
    EXPECT_EQ(status_of(with_headers("GET / HTTP/1.1", many)), 431);

    // A head that never ends is refused once it passes the bound.
    std::string growing = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX: ";
    // An empty result means no verdict yet: the head is unfinished but within bounds, and more
    // bytes may follow.
    EXPECT_FALSE(incomplete_head_verdict(growing));
    // Adding the full bound to a head that already has bytes passes it whatever the constant is.
    growing += std::string(kMaxHeadBytes, 'a');
    ASSERT_TRUE(incomplete_head_verdict(growing));
    EXPECT_EQ(incomplete_head_verdict(growing)->status, 431);
    // No line end has arrived, so the request line alone is too long, by the five bytes of "GET
    // /".
    EXPECT_EQ(incomplete_head_verdict("GET /" + std::string(kMaxRequestLine, 'a'))->status, 414);
}

TEST(RequestHead, RewritesTheAcceptedHeadInOneForm) {
    // The input mixes a leading blank line, bare LF endings, a target without a path and padded
    // values. The target's authority replaces "Host: other", the missing path becomes "/", and
    // Expect is dropped from the rewritten head.
    auto verdict = check_head(
        "\r\nGET http://localhost:8080 HTTP/1.1\nHost: other\nExpect: 100-continue\n"
        "Accept:   text/html  \n\n",
        kPort);
    // The pointer refers into verdict, which must stay alive and unchanged while it is used.
    auto* accepted = std::get_if<AcceptedHead>(&verdict);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->head,
              "GET / HTTP/1.1\r\nHost: localhost:8080\r\nAccept: text/html\r\n\r\n");
    EXPECT_TRUE(accepted->keep_alive);
    EXPECT_FALSE(accepted->expects_continue);  // no body to wait for

    auto posted = check_head("POST " + kSignIn +
                                 " HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: 7\r\n"
                                 "Expect: 100-Continue\r\n\r\n",
                             kPort);
    ASSERT_TRUE(std::holds_alternative<AcceptedHead>(posted));
    EXPECT_EQ(std::get<AcceptedHead>(posted).body_length, 7u);
    EXPECT_TRUE(std::get<AcceptedHead>(posted).expects_continue);
    EXPECT_FALSE(std::get<AcceptedHead>(posted).keep_alive);

    // The offset is that of the first byte after the blank line: 14 + 2 + 7 + 2 + 2 = 27 with
    // CRLF, and 14 + 1 + 7 + 1 + 1 = 24 with bare LF.
    EXPECT_EQ(head_end("GET / HTTP/1.1\r\nHost: x\r\n\r\nrest"), 27u);
    EXPECT_EQ(head_end("GET / HTTP/1.1\nHost: x\n\nrest"), 24u);
    EXPECT_FALSE(head_end("GET / HTTP/1.1\r\nHost: x\r\n"));
}

}  // namespace
}  // namespace tessarin::app
