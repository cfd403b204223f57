/*
 * The tests follow a provider's redirect from its query parameters to the page shown and the
 * outcome recorded. They call the handler directly through the fixture's run() and over HTTP
 * through register_routes, while a local server answers the token request and the mail server
 * lookup. A flow is stored under its state first, the redirect then uses it up or leaves it, and
 * the outcome is read back under the same state. Pending flows and outcomes live outside the
 * fixture, so each test uses state names of its own.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "oauth_callback/oauth_callback.h"
#include "oauth_callback/routes.h"
#include "services/oauth_state.h"
#include "unit/services/signin_fixtures.h"

namespace tessarin::oauth_callback {
namespace {

// register_routes gets this value and the clients repeat it in X-Sign-In-Secret. The refusal cases
// below derive near misses from it: one byte longer, and the first byte dropped.
const std::string kSecret = "a secret of this test, 32 bytes.";

using services::FlowOutcome;
using services::PendingFlow;
using testing::LocalServer;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::SettingsDb;

// Expected both for a state that was never started and for one already used up. It has no
// character that HTML escaping changes, so the same constant fits the page and the recorded text.
constexpr const char* kInvalidState =
    "Invalid or expired OAuth state. Please try signing in again.";

// Cuts the message out of a result page. The text comes back still escaped, so expectations on it
// are written with entities such as &lt;, while those on recorded errors use the raw characters.
std::string message_of(const std::string& page) {
    const std::string open = "<div class=\"msg\">";
    auto start = page.find(open);
    // A page without the marker yields this placeholder, so the comparison fails with a readable
    // text instead of substr throwing on a bad position.
    if (start == std::string::npos) return "<no message>";
    start += open.size();
    // Escaping turns every "<" of the message into an entity, so the first "</div>" after the
    // start is the real end of the element.
    return page.substr(start, page.find("</div>", start) - start);
}

// Folds the three possible answers for a state into one string, so that a single EXPECT_EQ tells
// them apart. Looking an outcome up here does not remove it, unlike the check route, which hands
// an outcome out once.
std::string recorded_error(const std::string& state) {
    auto outcome = services::completed_flow(state);
    if (!outcome) return "<nothing recorded>";
    // The pointer refers into the local outcome, so the text has to be copied out before the
    // function returns; returning by value does that.
    if (auto* e = std::get_if<std::string>(&*outcome)) return *e;
    return "<an account>";
}

TEST(AccountJson, EveryFieldFlatAndInOrder) {
    // The nested server settings, the absent provider and the port of -1 are the values whose
    // written form is not obvious: they must come out as top-level keys, as null and as a plain
    // -1.
    const models::Account account{.id = "a1",
                                  .name = "Work",
                                  .email = "w@x",
                                  .server = {.imap_host = "imap.x",
                                             .imap_port = 143,
                                             .imap_tls = true,
                                             .smtp_host = "smtp.x",
                                             .smtp_port = -1,
                                             .smtp_tls = false},
                                  .username = "w",
                                  .auth_method = "oauth2",
                                  .oauth_provider = std::nullopt,
                                  .created_at = "c",
                                  .updated_at = "u"};
    // The raw text is compared because nlohmann::json sorts object keys when it parses, which
    // would hide a change in the order of the fields.
    EXPECT_EQ(account_json(account),
              R"({"id":"a1","name":"Work","email":"w@x","imap_host":"imap.x","imap_port":143,)"
              R"("imap_tls":true,"smtp_host":"smtp.x","smtp_port":-1,"smtp_tls":false,)"
              R"("username":"w","auth_method":"oauth2","oauth_provider":null,"created_at":"c",)"
              R"("updated_at":"u"})");
}

TEST(ResultPage, IsOneSelfContainedDocumentWithTheMessageEscaped) {
    // The message holds all five characters that need escaping in HTML. The icon is itself an
    // entity and must reach the page unchanged, so only the message argument goes through
    // escaping.
    const std::string page = result_page("&#10007;", "#ef4444", "Error: <b>\"x\" & 'y'</b>");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html>\n<head>\n"));
    EXPECT_NE(page.find("<title>Tessarin - OAuth</title>"), std::string::npos);
    EXPECT_NE(page.find(".icon { font-size: 3rem; color: #ef4444; margin-bottom: 1rem; }"),
              std::string::npos);
    // The style rules are matched as one run of text, so a changed space or line break inside them
    // fails the test too.
    EXPECT_NE(page.find("body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", "
                        "Roboto, sans-serif; display: flex; align-items: center; "
                        "justify-content: center; min-height: 100vh; margin: 0; background: "
                        "#f9fafb; color: #374151; }\n.card { text-align: center; padding: 3rem; "
                        "background: white; border-radius: 1rem; box-shadow: 0 1px 3px "
                        "rgba(0,0,0,0.1); max-width: 400px; }"),
              std::string::npos);
    // Icon, message and hint must stand in this order inside the card. The message_of helper
    // depends on the exact form of the "msg" element checked here.
    EXPECT_NE(
        page.find("<div class=\"card\">\n<div class=\"icon\">&#10007;</div>\n"
                  "<div class=\"msg\">Error: &lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;"
                  "</div>\n<div class=\"hint\">You can close this tab and return to the "
                  "tessarin.</div>\n</div>"),
        std::string::npos);
    // The page must show without fetching anything, so no tag or attribute that could load or link
    // to another resource may occur in it.
    for (const char* absent : {"<script", "<img", "<link", "src=", "href="}) {
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    }
}

// A stand-in provider (token endpoint, ISP database) and a settings database.
class Callback : public ::testing::Test {
protected:
    // Runs before each test. The handlers read token_status and token_reply at the time of a
    // request, so a test can change the provider's answer after this setup.
    void SetUp() override {
        server.server.Post("/google/token",
                           [this](const httplib::Request& req, httplib::Response& res) {
                               // httplib calls handlers on its own worker threads, so the lock
                               // keeps two requests from appending to the vector at once.
                               std::lock_guard lock(mutex);
                               // Keeping the bodies lets a test count the exchanges and see how
                               // the form was encoded.
                               token_bodies.push_back(req.body);
                               res.status = token_status;
                               res.set_content(token_reply, "application/json");
                           });
        // Only example.org has mail settings here, so the sign-ins that are meant to succeed use
        // addresses in that domain, and the host names checked later come from this reply.
        server.server.Get(
            "/ispdb/v1.1/example.org", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(testing::autoconfig_xml("imap.example.org", "smtp.example.org"),
                                "application/xml");
            });
        config = testing::local_config(&server, &db.pool());
    }
    // Direct calls hand the fixture's config over as an argument. The tests that go through HTTP
    // have no such argument and install it with set_signin_config instead.
    std::string run(CallbackParams params) { return oauth_callback(params, config); }

    SettingsDb db;
    // The client id shows up again as client_id=cid in the authorization URL, and the client
    // secret is one of the texts that must not appear in the log or the page.
    ScopedEnv id{"GOOGLE_CLIENT_ID", "cid"};
    ScopedEnv secret{"GOOGLE_CLIENT_SECRET", "csecret"};
    LocalServer server;
    services::SigninConfig config;
    std::mutex mutex;
    std::vector<std::string> token_bodies;
    // Together with token_reply this describes an exchange that succeeds; a test that wants a
    // refusal overwrites both before it calls run.
    int token_status = 200;
    std::string token_reply =
        R"({"access_token":"at-123","token_type":"Bearer","refresh_token":"rt-456"})";
};

// Neither a refusal by the provider nor a missing code uses up the pending flow, so a later
// redirect with the same state could still complete it.
TEST_F(Callback, ErrorsAndMissingCodesAreRecordedAndLeaveThePendingFlow) {
    // The page and the record differ on purpose. For "server_error" the page shows the escaped
    // description after "Authorization failed: ", while the record keeps the error code and the
    // raw description. A missing description becomes "Unknown error" in both.
    const struct {
        // The values are given in the order state, code, error and error description.
        CallbackParams params;
        std::string message;
        std::string recorded;
        std::vector<std::string> events;
    } cases[] = {
        {{"s-denied", std::nullopt, "access_denied", std::nullopt},
         "Authorization failed: Unknown error",
         "access_denied: Unknown error",
         {" INFO tessarin::oauth_callback: OAuth callback received",
          "ERROR tessarin::oauth_callback: OAuth authorization failed error=access_denied "
          "description=Unknown error"}},
        // The error wins over a code, which is then not exchanged.
        {{"s-both", "a-code", "server_error", "The user said <no> & \"left\""},
         "Authorization failed: The user said &lt;no&gt; &amp; &quot;left&quot;",
         "server_error: The user said <no> & \"left\"",
         {" INFO tessarin::oauth_callback: OAuth callback received",
          "ERROR tessarin::oauth_callback: OAuth authorization failed error=server_error "
          "description=The user said <no> & \"left\""}},
        {{"s-nocode", std::nullopt, std::nullopt, "ignored"},
         "No authorization code received",
         "No authorization code received",
         {" INFO tessarin::oauth_callback: OAuth callback received"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.state);
        // The flow has to exist first, because an error redirect for a state nobody started
        // records nothing and the check of the recorded text would fail.
        services::insert_pending_flow(c.params.state,
                                      PendingFlow{"v", "google", "a@example.org", ""});
        // Clearing after the insertion leaves only the events of the redirect itself, which are
        // then compared as a complete list.
        LogCapture::get().clear();
        const std::string page = run(c.params);
        EXPECT_EQ(message_of(page), c.message);
        EXPECT_NE(page.find("&#10007;"), std::string::npos);
        EXPECT_NE(page.find("color: #ef4444"), std::string::npos);
        EXPECT_EQ(recorded_error(c.params.state), c.recorded);
        EXPECT_EQ(LogCapture::get().events(), c.events);
        // Taking the flow proves that it was still there and also removes it, so the case leaves
        // no pending entry behind.
        EXPECT_TRUE(services::take_pending_flow(c.params.state));
    }
    // This covers the case with both a code and an error: had "a-code" been exchanged, one body
    // would be here.
    EXPECT_TRUE(token_bodies.empty());
}

// One flow is redirected to twice with the same state and code, as a browser reload would do.
TEST_F(Callback, ASignInSucceedsOnceAndAReloadKeepsTheAccountRecorded) {
    services::insert_pending_flow("s-ok",
                                  PendingFlow{"verifier-1", "google", "kim@example.org", "Kim"});
    LogCapture::get().clear();
    const std::string page = run({"s-ok", "code-1", std::nullopt, std::nullopt});
    EXPECT_EQ(message_of(page), "Account connected successfully! You can close this tab.");
    EXPECT_NE(page.find("<div class=\"icon\">&#10003;</div>"), std::string::npos);
    EXPECT_NE(page.find("color: #22c55e"), std::string::npos);
    auto outcome = services::completed_flow("s-ok");
    ASSERT_TRUE(outcome);
    // get_if gives null when the outcome is an error text, and the assertion below stops the test
    // before that pointer is used.
    const auto* account = std::get_if<models::Account>(&*outcome);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->name, "Kim");
    EXPECT_EQ(account->server.imap_host, "imap.example.org");
    // The access token from token_reply is kept in a cache under the new account's id and is the
    // first member of the cached entry.
    EXPECT_EQ(services::cached_access_token(account->id)->first, "at-123");
    const auto events = LogCapture::get().events();
    ASSERT_FALSE(events.empty());
    // Only the last event is compared, since completing the sign-in may log steps of its own
    // before the account is reported.
    EXPECT_EQ(events.back(), " INFO tessarin::oauth_callback: OAuth account created id=" +
                                 account->id + " email=kim@example.org");
    const std::string log = LogCapture::get().all();
    // The code, the verifier, both tokens and the client secret each passed through this sign-in,
    // so a leak of any of them into the log or the page would show here.
    for (const char* secret_text : {"code-1", "verifier-1", "at-123", "rt-456", "csecret"}) {
        EXPECT_EQ(log.find(secret_text), std::string::npos) << secret_text;
        EXPECT_EQ(page.find(secret_text), std::string::npos) << secret_text;
    }

    // The reload: the completion fails, the page says so, the account stays recorded.
    LogCapture::get().clear();
    // The first call took the pending flow out, so the same parameters now meet an unknown state.
    const std::string again = run({"s-ok", "code-1", std::nullopt, std::nullopt});
    EXPECT_EQ(message_of(again), std::string("Error: ") + kInvalidState);
    // The failed reload must not replace the outcome, or a program that asks for it afterwards
    // would see an error for a sign-in that worked.
    EXPECT_EQ(recorded_error("s-ok"), "<an account>");
    EXPECT_NE(LogCapture::get().all().find(std::string("ERROR tessarin::oauth_callback: OAuth flow "
                                                       "completion failed error=") +
                                           kInvalidState),
              std::string::npos);
    // One body after two redirects shows that the reload was refused before the token endpoint was
    // asked.
    EXPECT_EQ(token_bodies.size(), 1u);
}

TEST_F(Callback, CompletionFailuresShowTheirText) {
    // No pending flow.
    EXPECT_EQ(message_of(run({"s-none", "c", std::nullopt, std::nullopt})),
              std::string("Error: ") + kInvalidState);
    // With a code present the failed completion is recorded even though no flow existed, whereas
    // an error redirect for an unknown state leaves no record.
    EXPECT_EQ(recorded_error("s-none"), kInvalidState);

    // A refusing token endpoint; an empty code is still exchanged.
    token_status = 400;
    // The angle brackets show where escaping happens: the page has &lt;Request&gt; and the
    // recorded text keeps <Request>.
    token_reply = R"({"error":"invalid_grant","error_description":"Bad <Request>"})";
    services::insert_pending_flow("s-refused", PendingFlow{"v", "google", "a@example.org", ""});
    EXPECT_EQ(message_of(run({"s-refused", "", std::nullopt, std::nullopt})),
              "Error: Token exchange failed: Server returned error response: invalid_grant: Bad "
              "&lt;Request&gt;");
    EXPECT_EQ(
        recorded_error("s-refused"),
        "Token exchange failed: Server returned error response: invalid_grant: Bad <Request>");
    // The unknown state above never reached the token endpoint, so the only body belongs to
    // "s-refused".
    ASSERT_EQ(token_bodies.size(), 1u);
    // An empty code counts as a code and goes out as an empty form value. Only an absent one gives
    // "No authorization code received".
    EXPECT_TRUE(token_bodies[0].find("&code=&") != std::string::npos) << token_bodies[0];
    // A flow is used up once its exchange is tried, even if the provider refuses, so the user has
    // to start again with a new state.
    EXPECT_FALSE(services::take_pending_flow("s-refused"));
}

// The listener's side: the redirect and the two sign-in functions over HTTP.
TEST_F(Callback, RoutesServeTheRedirectAndBothSignInFunctions) {
    // The routes take no config argument, so it is installed here before the first request.
    services::set_signin_config(config);
    // This server is the program's own side. The fixture's server still plays the provider, so two
    // local servers run during the test.
    LocalServer listener;
    register_routes(listener.server, kSecret);
    httplib::Client client("127.0.0.1", listener.port());

    // A redirect without a state cannot be tied to a flow, so it is refused with a plain text
    // instead of a result page.
    auto bad = client.Get("/oauth/callback?code=1");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "Failed to deserialize query string: missing field `state`");

    const httplib::Headers json_headers = {{"X-Request-Client", "tessarin-desktop"},
                                           {"X-Sign-In-Secret", kSecret}};
    auto started =
        client.Post(std::string(kStartOAuthFlowPath), json_headers,
                    R"({"provider":"google","email":"lee@example.org","display_name":"Lee"})",
                    "application/json");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    EXPECT_EQ(started->get_header_value("Content-Type"), "application/json");
    // The body is a JSON string rather than an object, and parsing it removes the quotes and
    // escapes around the URL.
    const std::string url = nlohmann::json::parse(started->body).get<std::string>();
    ASSERT_TRUE(
        url.starts_with(config.oauth.google.auth_url + "?response_type=code&client_id=cid&state="));
    // The 6 is the length of "state=". The value then runs to the next "&", or to the end of the
    // URL if none follows.
    const auto state_at = url.find("state=") + 6;
    const std::string state = url.substr(state_at, url.find('&', state_at) - state_at);

    // Asks for the outcome of a state the way the program does, with the marker and secret
    // headers.
    auto check = [&](const std::string& s) {
        return client.Post(std::string(kCheckOAuthResultPath), json_headers,
                           nlohmann::json{{"state", s}}.dump(), "application/json");
    };
    auto pending = check(state);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status, 200);
    // A null with status 200 means there is nothing to hand out: here the redirect has not come
    // yet, and further down the outcome has already been read.
    EXPECT_EQ(pending->body, "null");

    // The unknown parameter "extra", given twice, must not disturb the reading of state and code.
    auto page = client.Get("/oauth/callback?state=" + state + "&code=abc&extra=1&extra=2");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(message_of(page->body), "Account connected successfully! You can close this tab.");

    auto done = check(state);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    const auto account = nlohmann::json::parse(done->body);
    EXPECT_EQ(account["name"], "Lee");
    EXPECT_EQ(account["email"], "lee@example.org");
    EXPECT_EQ(account["auth_method"], "oauth2");
    EXPECT_EQ(account["oauth_provider"], "google");
    std::vector<std::string> keys;
    for (const auto& item : account.items()) keys.push_back(item.key());
    // The 14 keys are the same flat fields that the AccountJson test spells out.
    EXPECT_EQ(keys.size(), 14u);

    // An outcome is answered once.
    auto read_again = check(state);
    ASSERT_TRUE(read_again);
    EXPECT_EQ(read_again->body, "null");

    // Covers the failing half of the same path: the redirect records an error, and the check route
    // turns it into a status and a message.
    services::insert_pending_flow("denied-1", PendingFlow{"v", "google", "a@example.org", ""});
    ASSERT_TRUE(client.Get("/oauth/callback?state=denied-1&error=access_denied"));
    auto failed = check("denied-1");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    // The status is repeated inside the body as "code", and the message is the recorded text with
    // the provider's error in front.
    EXPECT_EQ(nlohmann::json::parse(failed->body),
              (nlohmann::json{{"message", "access_denied: Unknown error"}, {"code", 500}}));

    auto unknown = client.Post(std::string(kStartOAuthFlowPath), json_headers,
                               R"({"provider":"yahoo","email":"a@b.c","display_name":""})",
                               "application/json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 500);
    EXPECT_EQ(nlohmann::json::parse(unknown->body)["message"], "Unknown OAuth provider: yahoo");

    // The state is a number, so the request fails while its arguments are read, and the details
    // stand under "data" instead of being the outcome of a flow.
    auto malformed = client.Post(std::string(kCheckOAuthResultPath), json_headers, R"({"state":7})",
                                 "application/json");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);
    EXPECT_EQ(nlohmann::json::parse(malformed->body)["data"],
              (nlohmann::json{{"Args", "field `state` must be a string"}}));
}

// An error redirect is answered with a page in any case, but its text is stored only for a flow
// that is pending, so a long description for an unknown state takes no memory.
TEST_F(Callback, AnErrorRedirectForAStateNobodyStartedRecordsNothing) {
    for (int n = 0; n < 3; ++n) {
        const std::string state = "stray-" + std::to_string(n);
        const std::string page =
            run({state, std::nullopt, "access_denied", std::string(6000, 'x')});
        // Only the beginning is compared, so the test leaves open how much of the 6000 characters
        // the page shows.
        EXPECT_TRUE(message_of(page).starts_with("Authorization failed: xxx"));
        EXPECT_EQ(recorded_error(state), "<nothing recorded>");
    }
}

TEST_F(Callback, RedirectsNobodyStartedCannotPushOutAWaitingOutcome) {
    // The flow makes this state known. The redirect without a code then records "No authorization
    // code received" for it, before any of the others arrive.
    services::insert_pending_flow("mine", PendingFlow{"v", "google", "a@example.org", ""});
    run({"mine", std::nullopt, std::nullopt, std::nullopt});
    // Each round sends two redirects, which makes 2 * (kMaxCompletedFlows + 10) in all, more than
    // twice what the store may hold.
    for (std::size_t n = 0; n < services::kMaxCompletedFlows + 10; ++n) {
        run({"flood-" + std::to_string(n), std::nullopt, std::nullopt, std::nullopt});
        // A redirect with a code goes as far as the completion and fails there for lack of a flow,
        // so it takes another path to the store than the one above.
        run({"flood-code-" + std::to_string(n), "c", std::nullopt, std::nullopt});
    }
    EXPECT_LE(services::completed_flow_count(), services::kMaxCompletedFlows);
    // "mine" is the oldest outcome by now, so dropping entries simply by age would have lost it.
    EXPECT_EQ(recorded_error("mine"), "No authorization code received");
}

// Only the program's own calls reach the two functions: a page elsewhere in
// the browser can send a form or plain-text POST, but neither the marker
// nor a JSON type without a preflight.
TEST_F(Callback, TheSignInFunctionsAnswerOnlyTheProgramsOwnCalls) {
    services::set_signin_config(config);
    LocalServer listener;
    register_routes(listener.server, kSecret);
    httplib::Client client("127.0.0.1", listener.port());
    const std::string body = R"({"state":"s"})";
    // The count spans the whole process and may include flows left by other tests, so only the
    // difference is compared later.
    const std::size_t pending_before = services::pending_flow_count();
    // A call needs the marker, the secret and a JSON content type together. The rows leave out or
    // alter one or more of these, and the accepted ones show that the case of a header name or
    // media type and a charset parameter do not matter.
    const struct {
        httplib::Headers headers;
        const char* type;
        int status;
    } cases[] = {
        {{}, "text/plain", 403},
        {{}, "application/json", 403},
        {{{"X-Request-Client", "tessarin-desktop"}}, "text/plain", 403},
        {{{"X-Request-Client", "tessarin-desktop"}}, "application/x-www-form-urlencoded", 403},
        // The HTTP library itself refuses a body that is not the multipart it claims.
        {{{"X-Request-Client", "tessarin-desktop"}}, "multipart/form-data; boundary=x", 400},
        {{{"X-Request-Client", "other"}}, "application/json", 403},
        {{{"X-Request-Client", "tessarin-desktop"}, {"Origin", "http://evil.example"}},
         "text/plain;charset=utf-8",
         403},
        // The marker and type are known to every local process; the secret
        // is not.
        {{{"X-Request-Client", "tessarin-desktop"}}, "application/json", 403},
        {{{"X-Request-Client", "tessarin-desktop"}, {"X-Sign-In-Secret", ""}},
         "application/json",
         403},
        {{{"X-Request-Client", "tessarin-desktop"}, {"X-Sign-In-Secret", kSecret + "x"}},
         "application/json",
         403},
        {{{"X-Request-Client", "tessarin-desktop"},
          {"X-Sign-In-Secret", std::string(kSecret).substr(1)}},
         "application/json",
         403},
        {{{"X-Sign-In-Secret", kSecret}}, "application/json", 403},
        {{{"X-Request-Client", "tessarin-desktop"}, {"X-Sign-In-Secret", kSecret}},
         "text/plain",
         403},
        {{{"X-Request-Client", "tessarin-desktop"}, {"X-Sign-In-Secret", kSecret}},
         "application/json",
         200},
        {{{"X-Request-Client", "tessarin-desktop"}, {"x-sign-in-secret", kSecret}},
         "Application/JSON; charset=utf-8",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Both functions must give the same verdict for the same headers, so each row is sent to
        // both paths.
        for (std::string_view path : {kCheckOAuthResultPath, kStartOAuthFlowPath}) {
            const bool start = path == kStartOAuthFlowPath;
            // The bodies are valid for their path, so a refusal can only come from the headers.
            // The state "s" was never started, which is still answered with 200 and null.
            auto res = client.Post(
                std::string(path), c.headers,
                start ? R"({"provider":"google","email":"a@b.c","display_name":""})" : body,
                c.type);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status) << path << " " << res->body;
        }
    }
    // Two rows expect 200 and each reaches the start function once. Refused calls must leave no
    // flow behind, and checking a result adds none.
    EXPECT_EQ(services::pending_flow_count(), pending_before + 2);  // the two accepted starts

    // Texts longer than any real name or address.
    const httplib::Headers own = {{"X-Request-Client", "tessarin-desktop"},
                                  {"X-Sign-In-Secret", kSecret}};
    // The first row sits exactly on both limits, 320 and 1024 bytes, and the next two go one byte
    // over. The last name, of 921600 bytes, must still get the same specific message.
    const struct {
        std::string email, name;
        int status;
        const char* message;
    } sizes[] = {
        {std::string(320, 'a'), std::string(1024, 'n'), 200, ""},
        {std::string(321, 'a'), "", 400, "The email address is longer than 320 bytes"},
        {"a@b.c", std::string(1025, 'n'), 400, "The display name is longer than 1024 bytes"},
        {"a@b.c", std::string(900 * 1024, 'n'), 400, "The display name is longer than 1024 bytes"},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.message);
        auto res = client.Post(
            std::string(kStartOAuthFlowPath), own,
            nlohmann::json{{"provider", "google"}, {"email", c.email}, {"display_name", c.name}}
                .dump(),
            "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A successful answer is a JSON string, and looking up "message" in a string would throw.
        if (c.status != 200) {
            EXPECT_EQ(nlohmann::json::parse(res->body)["message"], c.message);
        }
    }
}

}  // namespace
}  // namespace tessarin::oauth_callback
