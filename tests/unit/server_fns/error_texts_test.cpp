/*
 * Checks the text a caller gets when a server function's answer is empty, malformed or an error,
 * or when no full answer arrives. Each table row pairs a prepared answer with a call and the
 * expected text; the test resets the shared back end, installs the answer, then makes the call.
 * Failures of the connection itself cannot come from that back end, so they use a port nobody
 * listens on and a raw server that breaks off in mid-body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "server_fns/accounts.h"
#include "server_fns/emails.h"
#include "server_fns/oauth.h"
#include "server_fns/rules.h"
#include "unit/net/local_servers.h"
#include "unit/net/sync_await.h"
#include "unit/server_fns/shared_backend.h"

namespace tessarin::server_fns {
namespace {

using testing::FailSpec;
using testing::sync_await;

const std::string W = testing::kWorkAccountId;

// "ok" (with what was decoded where that matters) or the error's text.
template <class T>
std::string outcome(const Result<T>& result) {
    // The error check comes first because the value may be read only when the result holds one.
    // The branch below is chosen at compile time, so a Result<void> never has to supply a value to
    // test.
    if (!result) return result.error().text();
    if constexpr (std::is_same_v<T, std::optional<models::Account>>) {
        return *result ? "ok: account" : "ok: none";
    } else {
        return "ok";
    }
}

FailSpec fault(std::string function, int status) {
    FailSpec spec;
    spec.function = std::move(function);
    spec.status = status;
    return spec;
}

// The body is sent as given rather than built from message and code, which allows empty, non-JSON
// and wrongly shaped answers.
FailSpec raw(std::string function, int status, std::string body) {
    FailSpec spec = fault(std::move(function), status);
    spec.raw_body = std::move(body);
    return spec;
}

// The status doubles as the code in the reply. Leaving data out differs from passing nullptr,
// which yields an optional holding a JSON null; the table has a row for each and expects the same
// text from both.
FailSpec reply(std::string function, int status, std::string message,
               std::optional<nlohmann::json> data = std::nullopt) {
    FailSpec spec = fault(std::move(function), status);
    spec.message = std::move(message);
    spec.code = status;
    spec.data = std::move(data);
    return spec;
}

// The call is stored as a function so that it runs only after its answer has been installed in the
// back end. The field what names the row in the failure trace.
struct ErrorCase {
    const char* what;
    FailSpec answer;
    std::function<std::string()> call;
    std::string text;
};

// These two stand for the two kinds of result: one needs a list, the other needs nothing, so the
// same empty 200 body is an error for the first and "ok" for the second.
auto list_inbox = [] { return outcome(sync_await(list_emails(W, 1, 1, 50, "date", false))); };
auto delete_one = [] { return outcome(sync_await(delete_email(W, 3))); };

const std::string kRunning = "error running server function: ";
const std::string kDecoding = "error deserializing server function results: ";

// An empty 2xx body is read as the four characters null, hence "column 4" where a list is due and
// success where nothing or an optional is due. The columns 8, 9 and 3 are likewise the lengths of
// the bodies {"id":1}, ["a","b"] and "7". For other statuses, a readable reply gives its message,
// unless its data is itself an error, which then replaces it; data that cannot be read turns into
// a deserialization error. A body that is no such reply is quoted after "HTTP" and the status.
std::vector<ErrorCase> cases() {
    return {
        // 2xx answers.
        {"empty 2xx where a list is due", raw("list_emails", 200, ""), list_inbox,
         kDecoding + "invalid type: null, expected a sequence at line 1 column 4"},
        {"empty 2xx where nothing is due", raw("delete_email", 200, ""), delete_one, "ok"},
        {"204 counts as success", raw("delete_email", 204, ""), delete_one, "ok"},
        {"empty 2xx for an optional account", raw("check_oauth_result", 200, ""),
         [] { return outcome(sync_await(check_oauth_result("s"))); }, "ok: none"},
        {"a record missing a field", raw("get_email", 200, R"({"id":1})"),
         [] { return outcome(sync_await(get_email(W, 1))); },
         kDecoding + "missing field `folder_id` at line 1 column 8"},
        {"two texts where three are due", raw("get_attachment_with_data", 200, R"(["a","b"])"),
         [] { return outcome(sync_await(get_attachment_with_data(W, 1))); },
         kDecoding + "invalid length 2, expected a tuple of size 3 at line 1 column 9"},
        {"a string where an id is due", raw("create_rule", 200, R"("7")"),
         [] { return outcome(sync_await(create_rule(W, "r", true, 1, "all", "[]", "[]", false))); },
         kDecoding + R"(invalid type: string "7", expected i64 at line 1 column 3)"},
        {"something where nothing is due", raw("delete_email", 200, "{}"), delete_one,
         kDecoding + "invalid type: map, expected unit at line 1 column 0"},

        // Other answers.
        {"ErrorReply", reply("delete_email", 500, "mailbox locked"), delete_one,
         kRunning + "mailbox locked (details: None)"},
        {"ErrorReply with null data", reply("delete_email", 500, "mailbox locked", nullptr),
         delete_one, kRunning + "mailbox locked (details: None)"},
        {"300 is read as an ErrorReply", reply("delete_email", 300, "moved"), delete_one,
         kRunning + "moved (details: None)"},
        {"plain text", raw("delete_email", 502, "Bad Gateway"), delete_one,
         kRunning + "HTTP 502: Bad Gateway (details: None)"},
        {"empty body", raw("delete_email", 405, ""), delete_one,
         kRunning + "HTTP 405: null (details: None)"},
        {"code out of range is no ErrorReply",
         raw("delete_email", 500, R"({"message":"M","code":70000})"), delete_one,
         kRunning + R"(HTTP 500: {"message":"M","code":70000} (details: None))"},
        {"data that reads replaces the reply",
         reply("delete_email", 500, "outer", nlohmann::json{{"Deserialization", "T"}}), delete_one,
         kDecoding + "T"},
        {"data with a ServerError",
         reply("delete_email", 500, "outer",
               nlohmann::json{{"ServerError", {{"message", "inner"}, {"code", 409}}}}),
         delete_one, kRunning + "inner (details: None)"},
        {"data that does not read",
         reply("delete_email", 500, "outer", nlohmann::json{{"Nope", 1}}), delete_one,
         kDecoding + "unknown variant `Nope`, expected one of `ServerError`, `Request`, "
                     "`StreamError`, `Registration`, `UnsupportedRequestMethod`, "
                     "`MiddlewareError`, `Deserialization`, `Serialization`, `Args`, "
                     "`MissingArg`, `Response`"},
        {"data given by the back end for bad arguments",
         reply("delete_email", 400, "bad", nlohmann::json{{"Args", "email_id: invalid type"}}),
         delete_one, "error deserializing server function arguments: email_id: invalid type"},
    };
}

TEST(ErrorTexts, AnswersBecomeTheirTexts) {
    auto& backend = testing::shared_backend();
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        // Each row needs its own fresh setup: the rows reuse a few function names, so an answer
        // left from an earlier row could be served to the next.
        backend.reset();
        backend.fail(c.answer);
        EXPECT_EQ(c.call(), c.text);
    }

    // A body that is not UTF-8 and no ErrorReply.
    backend.reset();
    // Base64 is used here because the text body field feeds JSON, which cannot carry bytes that
    // are not UTF-8. The result is a decoding error instead of the "HTTP 500: ..." text that
    // readable bodies get.
    FailSpec binary = fault("delete_email", 500);
    binary.raw_body_base64 = "/w==";
    backend.fail(binary);
    EXPECT_EQ(delete_one(), kDecoding + "expected value at line 1 column 1");
}

TEST(ErrorTexts, RequestFailures) {
    int closed_port = 0;
    {
        // The server exists just long enough to obtain a port number. It must be gone before the
        // call, so that the connection is refused instead of answered.
        testing::LocalServer gone;
        closed_port = gone.port();
    }
    const std::string prefix =
        "error reaching server to call server function: error sending request: ";
    // The named functions take no URL, so Call is used directly to aim at the closed port.
    auto refused = sync_await(
        Call<void>("http://127.0.0.1:" + std::to_string(closed_port) + "/api/delete_email1", "{}"));
    ASSERT_FALSE(refused);
    std::string text = refused.error().text();
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size() + 1) << "the client's own description follows";
    EXPECT_TRUE(text.ends_with(" ")) << text;

    // The header promises 100 bytes but only the four of "[1,2" follow. The text must report the
    // broken body, not a JSON error about the unfinished list.
    testing::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2");
    auto broken = sync_await(Call<std::vector<std::int64_t>>(cut.url(), ""));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with(
        "error reaching server to call server function: request or response body error: "))
        << broken.error().text();
}

}  // namespace
}  // namespace tessarin::server_fns
