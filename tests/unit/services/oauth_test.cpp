/*
 * Follows an OAuth sign-in from the credential lookup to the stored account, with local HTTP
 * servers in place of the provider. start_oauth_flow puts a pending flow under a random state and
 * returns the browser address; complete_oauth takes that flow, exchanges the code for tokens,
 * finds the mail servers, writes the account row and caches the access token. Pending flows,
 * outcomes and cached tokens are shared by the tests of one process, so these use different keys
 * or remove what they inserted. The remaining tests take single steps: credential fallback, token
 * replies, map limits and row encryption.
 */
#include "services/oauth.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "db/settings.h"
#include "services/crypto.h"
#include "services/oauth_account.h"
#include "services/oauth_provider.h"
#include "services/oauth_state.h"
#include "services/oauth_token.h"
#include "text/base64.h"
#include "text/percent.h"
#include "unit/services/signin_fixtures.h"

namespace tessarin::services {
namespace {

using testing::LocalServer;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::SettingsDb;

// Builds the form in which client credentials are kept in the settings: encrypted, then Base64.
// The key phrase in force at the time of the call decides who can read the value later. The result
// is not checked, so encryption must be able to succeed.
std::string stored_secret(std::string_view plain) {
    auto enc = encrypt_password(plain);
    return text::base64_encode(*enc);
}

// For values that must decrypt; the result is taken without a check.
std::string decrypt(const std::vector<std::uint8_t>& bytes) { return *decrypt_password(bytes); }

// Clears the four fallback variables for one test.
struct NoCredentialEnv {
    ScopedEnv a{"GOOGLE_CLIENT_ID", nullptr}, b{"GOOGLE_CLIENT_SECRET", nullptr},
        c{"MICROSOFT_CLIENT_ID", nullptr}, d{"MICROSOFT_CLIENT_SECRET", nullptr};
};

TEST(Credentials, StoredValueFirstThenTheEnvironment) {
    SettingsDb db;
    NoCredentialEnv clean;
    const std::string missing_id =
        "Google/Microsoft OAuth not configured. Go to Settings to enter your OAuth credentials, "
        "or set the GOOGLE_CLIENT_ID environment variable.";
    OAuthEndpoints endpoints;

    // The client ID is looked up before the secret, so with neither present the message names the
    // ID variable.
    EXPECT_EQ(get_provider(db.pool(), "google", endpoints).error(), missing_id);
    // Provider names are compared exactly, and an unknown name is reported before any credentials
    // are looked for.
    EXPECT_EQ(get_provider(db.pool(), "Google", endpoints).error(),
              "Unknown OAuth provider: Google");
    EXPECT_EQ(get_provider(db.pool(), "yahoo", endpoints).error(), "Unknown OAuth provider: yahoo");

    // An empty stored secret, bad Base64 and another key phrase all fall back.
    ASSERT_TRUE(db::set_app_setting(db.pool(), "google_client_id", stored_secret("")));
    EXPECT_EQ(get_provider(db.pool(), "google", endpoints).error(), missing_id);
    ASSERT_TRUE(db::set_app_setting(db.pool(), "google_client_id", "not base64!"));
    {
        // A variable that is set but empty counts as a value, unlike an empty stored secret, and
        // blanks around a value are kept.
        ScopedEnv id("GOOGLE_CLIENT_ID", "");
        ScopedEnv secret("GOOGLE_CLIENT_SECRET", " env secret ");
        auto p = get_provider(db.pool(), "google", endpoints);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->client_id, "");
        EXPECT_EQ(p->client_secret, " env secret ");
    }
    {
        std::string other;
        {
            // The other phrase applies only while this value is encrypted. After the block the
            // usual phrase is back, so the stored text is good Base64 that cannot be decrypted.
            ScopedEnv phrase("TESSARIN_SECRET", "another key phrase");
            other = stored_secret("other-id");
        }
        ASSERT_TRUE(db::set_app_setting(db.pool(), "google_client_id", other));
        ScopedEnv id("GOOGLE_CLIENT_ID", "env-id");
        // The message now names the secret, which shows that the ID was accepted from the
        // environment after the stored one failed to decrypt.
        EXPECT_EQ(get_provider(db.pool(), "google", endpoints).error(),
                  "Google/Microsoft OAuth not configured. Go to Settings to enter your OAuth "
                  "credentials, or set the GOOGLE_CLIENT_SECRET environment variable.");
    }

    // Stored values win over the environment and are read at each call.
    ASSERT_TRUE(db::set_app_setting(db.pool(), "microsoft_client_id", stored_secret("ms-id")));
    ASSERT_TRUE(
        db::set_app_setting(db.pool(), "microsoft_client_secret", stored_secret("ms-secret")));
    // Set so that it has to lose: the stored ID below must win over it.
    ScopedEnv env_id("MICROSOFT_CLIENT_ID", "env-ms-id");
    auto ms = get_provider(db.pool(), "microsoft", endpoints);
    ASSERT_TRUE(ms) << ms.error();
    EXPECT_EQ(ms->client_id, "ms-id");
    EXPECT_EQ(ms->client_secret, "ms-secret");
    EXPECT_EQ(ms->scopes, (std::vector<std::string>{
                              "https://outlook.office365.com/IMAP.AccessAsUser.All",
                              "https://outlook.office365.com/SMTP.Send", "offline_access"}));
    EXPECT_EQ(ms->token_url, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    ASSERT_TRUE(db::set_app_setting(db.pool(), "microsoft_client_id", stored_secret("ms-id-2")));
    EXPECT_EQ(get_provider(db.pool(), "microsoft", endpoints)->client_id, "ms-id-2");
    ASSERT_TRUE(db::set_app_setting(db.pool(), "microsoft_client_id", stored_secret("")));
    // ID and secret fall back separately. The emptied ID comes from the environment while the
    // secret still comes from the settings.
    EXPECT_EQ(get_provider(db.pool(), "microsoft", endpoints)->client_id, "env-ms-id");
}

// A token endpoint that records what it got and answers what the test set.
struct TokenEndpoint {
    // The handler runs on the server's threads, so the mutex guards the list of requests. Tests
    // set status, content_type and body between exchanges, when no request is being answered. The
    // handler keeps a pointer to this object, which must therefore stay where it was built and
    // outlive the server's use of it.
    LocalServer server;
    std::mutex mutex;
    std::vector<httplib::Request> got;
    int status = 200;
    std::string content_type = "application/json";
    std::string body =
        R"({"access_token":"ya29.access","token_type":"Bearer","expires_in":3599,"refresh_token":"1//refresh"})";

    TokenEndpoint() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            got.push_back(req);
            res.status = status;
            // Content is left out only when both strings are empty, which gives a reply without a
            // Content-Type. An empty body with a type set still sends the header.
            if (!body.empty() || !content_type.empty()) res.set_content(body, content_type);
        };
        server.server.Post("/google/token", handler);
        server.server.Post("/microsoft/token", handler);
    }
};

TEST(TokenExchange, SendsTheCodeWithPkceAndBasicClientAuthentication) {
    TokenEndpoint endpoint;
    // Blank, slash, plus, colon, ampersand and equals sign all need encoding, so a missed encoding
    // step changes the header checked below.
    OAuthProvider provider{
        "client id/+:1", "s3cr:et&=", {"scope"}, "unused", endpoint.server.url("/google/token")};
    OAuthEndpoints options;
    // The local server speaks plain HTTP, which the exchange has to be told to allow.
    options.protocols = "http";
    auto reply = exchange_code(provider, "4/0Ab+code", "verifier-abc", options);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->access_token, "ya29.access");
    EXPECT_EQ(reply->refresh_token, "1//refresh");

    ASSERT_EQ(endpoint.got.size(), 1u);
    const auto& req = endpoint.got[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.get_header_value("Accept"), "application/json");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
    const std::string basic = req.get_header_value("Authorization");
    ASSERT_TRUE(basic.starts_with("Basic "));
    auto decoded = text::base64_decode(basic.substr(6));
    ASSERT_TRUE(decoded);
    // ID and secret are form-encoded one by one and then joined, as OAuth 2.0 asks for Basic
    // authentication. The colon inside the ID becomes %3A, so the one left over is the separator.
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "client+id%2F%2B%3A1:s3cr%3Aet%26%3D");
    // The whole body is compared, so the client credentials cannot appear here as well as in the
    // header. The plus in the code must become %2B, or the server would read it as a blank.
    EXPECT_EQ(req.body,
              "grant_type=authorization_code&code=4%2F0Ab%2Bcode&code_verifier=verifier-abc&"
              "redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Foauth%2Fcallback");
}

TEST(TokenExchange, ErrorTexts) {
    // The rows show the order of the checks. A 500 with HTML fails in parsing, while a 200 with
    // HTML is refused for its type even though "{}" is valid JSON. The mixed-case type with a
    // charset gets past the type check and fails only because access_token is missing. Empty
    // bodies have their own texts for error and success statuses.
    const struct {
        int status;
        std::string content_type;
        std::string body;
        std::string error;
    } cases[] = {
        {400, "application/json", R"({"error":"invalid_grant","error_description":"Bad Request"})",
         "Server returned error response: invalid_grant: Bad Request"},
        {401, "application/json", R"({"error":"invalid_client","error_uri":"https://x/e"})",
         "Server returned error response: invalid_client (see https://x/e)"},
        {400, "", "", "Other error: server returned empty error response"},
        {500, "text/html", "<h1>oops</h1>", "Failed to parse server response"},
        {200, "text/html", "{}",
         "Other error: unexpected response Content-Type: \"text/html\", should be "
         "`application/json`"},
        {200, "application/json", "", "Other error: server returned empty response body"},
        {200, "Application/JSON; charset=utf-8", R"({"token_type":"Bearer"})",
         "Failed to parse server response"},
        {200, "application/json", R"({"access_token":5,"token_type":"Bearer"})",
         "Failed to parse server response"},
    };
    // One server answers all rows; the loop changes its reply before each exchange.
    TokenEndpoint endpoint;
    OAuthProvider provider{"id", "secret", {}, "", endpoint.server.url("/google/token")};
    OAuthEndpoints options;
    options.protocols = "http";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        endpoint.status = c.status;
        endpoint.content_type = c.content_type;
        endpoint.body = c.body;
        auto reply = exchange_code(provider, "code", "verifier", options);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "Token exchange failed: " + c.error);
    }
    // No Content-Type at all passes; a reply without a refresh token reads.
    auto no_type =
        read_token_reply(net::HttpResponse{200, {}, R"({"access_token":"a","token_type":"b"})"});
    ASSERT_TRUE(no_type);
    // Reading the reply accepts a missing refresh token; it is complete_oauth that refuses to go
    // on without one.
    EXPECT_FALSE(no_type->refresh_token);

    // Expects nothing to listen on this local port, so the connection itself fails.
    provider.token_url = "http://127.0.0.1:9/token";
    EXPECT_EQ(exchange_code(provider, "c", "v", options).error(),
              "Token exchange failed: Request failed");
    // The shipped client only speaks https to the providers.
    options.protocols = "https";
    // The same address answered in the loop above, so only the protocol setting can make this
    // request fail.
    provider.token_url = endpoint.server.url("/google/token");
    EXPECT_EQ(exchange_code(provider, "c", "v", options).error(),
              "Token exchange failed: Request failed");
}

// Endpoints that answer too much, too deep, or echo what they were sent.
TEST(TokenExchange, HostileAnswersAreBoundedAndShowNoSecret) {
    LocalServer server;
    // One and a half times the limit, and valid JSON otherwise, so size is the only reason for
    // refusal.
    const std::string big(kMaxTokenAnswerBytes + kMaxTokenAnswerBytes / 2, 'a');
    server.server.Post("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":")" + big + R"(","token_type":"b"})",
                        "application/json");
    });
    // Sent in chunks without a length in advance, so the limit has to be applied while data
    // arrives and not from a header.
    server.server.Post("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/json", [](std::size_t offset, httplib::DataSink& sink) {
                // Each call adds 64 KiB and reports success until the offset reaches 64 MiB, about
                // a thousand pieces. The client is expected to hang up long before that.
                const std::string piece(64 * 1024, ' ');
                sink.write(piece.data(), piece.size());
                return offset < 64u * 1024 * 1024;  // far past the bound
            });
    });
    // Nesting of 100000 levels in only 200000 bytes. A parser that recurses for each level could
    // use up the stack, so depth needs a limit besides size.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.server.Post("/deep", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 400;
        res.set_content(R"({"error":"x","error_description":)" + deep + "}", "application/json");
    });
    // The deep value sits in a field the client has no use for, beside a valid token. It must
    // still make the whole reply fail, so the depth limit covers ignored fields too.
    server.server.Post("/deep-ok", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"a","token_type":"b","x":)" + deep + "}",
                        "application/json");
    });
    // Sends the client its own Authorization header and form body back as the error description,
    // with line breaks to forge log lines and 5000 characters of filler. dump() escapes the
    // breaks, so they reach the client intact inside valid JSON.
    server.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 400;
        const std::string echo = "Authorization: " + req.get_header_value("Authorization") +
                                 "\r\nX-Injected: 1\n" + req.body + std::string(5000, '~');
        res.set_content(
            nlohmann::json{{"error", "invalid_request\r\nX: y"}, {"error_description", echo}}
                .dump(),
            "application/json");
    });
    // The header is set by hand because the long value is the point: the type is quoted in the
    // error text and must be shortened there.
    server.server.Post("/type", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Type", "text/html; " + std::string(2000, 'p'));
        res.body = "{}";
    });

    OAuthProvider provider{"client-id", "client-secret-value", {}, "", ""};
    OAuthEndpoints options;
    options.protocols = "http";
    const std::string code = "4/0AbCodeThatIsSecret";
    const std::string verifier = "verifier-that-is-secret-too";
    // starts holds only the beginning of each error, since the long ones are cut at a place this
    // table does not fix. For /echo, the carriage return and line feed after invalid_request turn
    // into two blanks, and the single line feed before grant_type into one.
    const struct {
        const char* path;
        const char* starts;
    } cases[] = {
        {"/big", "Token exchange failed: Request failed"},
        {"/endless", "Token exchange failed: Request failed"},
        {"/deep", "Token exchange failed: Failed to parse server response"},
        {"/deep-ok", "Token exchange failed: Failed to parse server response"},
        {"/echo",
         "Token exchange failed: Server returned error response: invalid_request  X: y: "
         "Authorization: Basic [hidden]  X-Injected: 1 grant_type=authorization_code&"
         "code=[hidden]&code_verifier=[hidden]&redirect_uri="},
        {"/type",
         "Token exchange failed: Other error: unexpected response Content-Type: "
         "\"text/html; ppp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        provider.token_url = server.url(c.path);
        auto reply = exchange_code(provider, code, verifier, options);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with(c.starts)) << reply.error().substr(0, 400);
        // Both long replies exceed this bound several times over, so it fails if the text is
        // passed on whole.
        EXPECT_LT(reply.error().size(), 800u);
        // The code is looked for both as it is and form-encoded, because its slash becomes %2F in
        // the echoed body. The Base64 form of the client credentials is covered by the "[hidden]"
        // in the expected beginning.
        for (const std::string& secret :
             {code, form_urlencode(code), verifier, provider.client_secret}) {
            EXPECT_EQ(reply.error().find(secret), std::string::npos) << secret;
        }
        // A line break from the server could otherwise start a false line in a log.
        EXPECT_EQ(reply.error().find_first_of("\r\n"), std::string::npos);
    }
}

TEST(SigninMaps, OutcomesPendingFlowsAndTokens) {
    store_completed_flow("maps-1", std::string("first"));
    store_completed_flow("maps-1", std::string("second"));
    // Among errors the later one wins. completed_flow only looks, in contrast to
    // check_oauth_result, which uses the outcome up.
    EXPECT_EQ(std::get<std::string>(*completed_flow("maps-1")), "second");
    EXPECT_FALSE(completed_flow("MAPS-1"));

    // A recorded account is never replaced by an error of a later redirect.
    models::Account account{.id = "acc-1", .email = "a@b.c"};
    store_completed_flow("maps-2", account);
    // Such an error comes up when the browser loads the callback a second time and the flow is
    // already gone; the account must remain the answer.
    store_completed_flow(
        "maps-2", std::string("Invalid or expired OAuth state. Please try signing in again."));
    EXPECT_EQ(std::get<models::Account>(*completed_flow("maps-2")), account);

    store_completed_flow("", std::string("empty state"));
    EXPECT_EQ(std::get<std::string>(*completed_flow("")), "empty state");

    // Of two callbacks that race for one pending flow, exactly one gets it.
    for (int round = 0; round < 50; ++round) {
        // Each round puts the flow back under the same key. The sum must be exactly 1: a result of
        // 2 would mean that looking up and removing are not one step, and 0 that the flow was
        // lost.
        insert_pending_flow("race", PendingFlow{"v", "google", "a@b.c", ""});
        std::atomic<int> taken{0};
        std::thread t1([&] { taken += take_pending_flow("race") ? 1 : 0; });
        std::thread t2([&] { taken += take_pending_flow("race") ? 1 : 0; });
        t1.join();
        t2.join();
        ASSERT_EQ(taken, 1);
    }

    // Flows that waited too long are dropped when the next one arrives.
    insert_pending_flow("old", PendingFlow{"v", "google", "a@b.c", ""});
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The lifetime passed here is applied to the flows already waiting. "old" is 1.1 seconds old
    // and exceeds the one second, although it was inserted with the default lifetime.
    insert_pending_flow("new", PendingFlow{"v", "google", "a@b.c", ""}, std::chrono::seconds(1));
    EXPECT_FALSE(take_pending_flow("old"));
    EXPECT_TRUE(take_pending_flow("new"));

    const auto before = std::chrono::system_clock::now();
    cache_access_token("acc-x", "t1");
    cache_access_token("acc-x", "t2");
    auto cached = cached_access_token("acc-x");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->first, "t2");
    // The expiry is set 3500 seconds from the moment of caching. That moment lies between the two
    // clock readings, which give the lower and the upper bound. The second call for the same
    // account replaces the token of the first.
    EXPECT_GE(cached->second, before + std::chrono::seconds(3500));
    EXPECT_LE(cached->second, std::chrono::system_clock::now() + std::chrono::seconds(3500));
}

TEST(SigninMaps, BothFlowMapsAreBoundedAndOutcomesAreReadOnce) {
    // At the bound the oldest pending flow gives way to a new sign-in.
    insert_pending_flow("first-started", PendingFlow{"v", "google", "a@b.c", ""});
    // These inserts alone fill the map, so everything older is pushed out, including flows that
    // another test may have left. The count below is therefore exact in whatever order the tests
    // run.
    for (std::size_t n = 0; n < kMaxPendingFlows; ++n) {
        insert_pending_flow("bulk-" + std::to_string(n), PendingFlow{"v", "google", "a@b.c", ""});
    }
    EXPECT_EQ(pending_flow_count(), kMaxPendingFlows);
    EXPECT_FALSE(take_pending_flow("first-started"));
    // The newest flow survives. The other bulk flows stay in the map, which does not hinder later
    // tests because the oldest give way.
    EXPECT_TRUE(take_pending_flow("bulk-" + std::to_string(kMaxPendingFlows - 1)));

    // Outcomes: read once, dropped after their lifetime, bounded in number.
    store_completed_flow("read-once", std::string("an error"));
    auto first = check_oauth_result("read-once");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "an error");
    // The error was used up by the first call. The second one succeeds but holds no account, which
    // is the answer for a state without an outcome.
    auto second = check_oauth_result("read-once");
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);

    store_completed_flow("expiring", std::string("old"));
    // Gives the first outcome an age above zero, so that the lifetime of zero seconds below makes
    // it expire.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Older outcomes are dropped before the new one goes in, so "fresh" survives even with a
    // lifetime of zero.
    store_completed_flow("fresh", std::string("new"), false, std::chrono::seconds(0));
    EXPECT_FALSE(completed_flow("expiring"));
    EXPECT_TRUE(completed_flow("fresh"));

    // Five more than the map holds, so "many-0" to "many-4" give way along with any outcome left
    // from before.
    for (std::size_t n = 0; n < kMaxCompletedFlows + 5; ++n) {
        store_completed_flow("many-" + std::to_string(n), std::string("x"));
    }
    EXPECT_EQ(completed_flow_count(), kMaxCompletedFlows);
    EXPECT_FALSE(completed_flow("many-0"));
    EXPECT_TRUE(completed_flow("many-" + std::to_string(kMaxCompletedFlows + 4)));
}

TEST(StartFlow, HandsOutAnAddressWhosePendingFlowIsAlreadyInPlace) {
    SettingsDb db;
    NoCredentialEnv clean;
    ScopedEnv id("GOOGLE_CLIENT_ID", "my client.apps");
    ScopedEnv secret("GOOGLE_CLIENT_SECRET", "shh");
    SigninConfig config;
    config.pool = &db.pool();
    auto url = start_oauth_flow("google", "alex@gmail.com", "Alex", config);
    ASSERT_TRUE(url) << url.error();
    std::smatch m;
    // Pins the order and encoding of all parameters. Group 1 is the state and group 2 the PKCE
    // challenge; 32 bytes in URL-safe Base64 without padding take 43 characters.
    const std::regex shape(
        R"(https://accounts\.google\.com/o/oauth2/v2/auth\?response_type=code&client_id=my\+client\.apps&state=([A-Za-z0-9_-]{43})&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Foauth%2Fcallback&scope=https%3A%2F%2Fmail\.google\.com%2F&access_type=offline&prompt=consent)");
    ASSERT_TRUE(std::regex_match(*url, m, shape)) << *url;
    // The address goes through the browser, so the client secret must not be part of it.
    EXPECT_EQ(url->find("shh"), std::string::npos);
    // The match keeps iterators into *url, so that string must stay unchanged while m is read.
    // Taking the flow by the state from the address proves that it was stored before the address
    // was handed out.
    auto flow = take_pending_flow(m[1].str());
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->provider, "google");
    EXPECT_EQ(flow->email, "alex@gmail.com");
    EXPECT_EQ(flow->display_name, "Alex");
    // Ties the two halves together: the provider sees only the challenge, and the verifier kept
    // here must hash to it when the code is exchanged.
    EXPECT_EQ(pkce_challenge(flow->pkce_verifier), m[2].str());
    EXPECT_EQ(flow->pkce_verifier.size(), 43u);
    // RFC 7636 appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    auto second = start_oauth_flow("google", "alex@gmail.com", "Alex", config);
    ASSERT_TRUE(std::regex_match(*second, m, shape));
    // Account and provider are the same, so the difference comes from a new state and verifier for
    // each flow.
    EXPECT_NE(*second, *url);
    // Removes the second flow again, since the map outlives this test.
    take_pending_flow(m[1].str());

    EXPECT_EQ(start_oauth_flow("yahoo", "a@b.c", "", config).error(),
              "Unknown OAuth provider: yahoo");
    // Only the Google variables are set, so the missing Microsoft ID must stop the flow before an
    // address is made.
    auto ms = start_oauth_flow("microsoft", "a@outlook.com", "", config);
    ASSERT_FALSE(ms);
    EXPECT_NE(ms.error().find("MICROSOFT_CLIENT_ID"), std::string::npos);
}

// A stand-in provider for whole completions: token endpoint plus ISP
// database for example.org.
struct Provider {
    // The ISP database answers on the token endpoint's own server, so one local address serves the
    // whole completion.
    TokenEndpoint token;
    Provider() {
        token.server.server.Get(
            "/ispdb/v1.1/example.org", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(testing::autoconfig_xml("imap.example.org", "smtp.example.org"),
                                "application/xml");
            });
    }
};

// The order of the members matters, as they are built from top to bottom. clean removes the
// credential variables before id and secret set two of them, and db and provider must exist before
// config takes pointers to them. Destruction runs the other way, so the variables return to the
// values they had before the test.
class Completion : public ::testing::Test {
protected:
    SettingsDb db;
    NoCredentialEnv clean;
    ScopedEnv id{"GOOGLE_CLIENT_ID", "cid"};
    ScopedEnv secret{"GOOGLE_CLIENT_SECRET", "csecret"};
    Provider provider;
    SigninConfig config = testing::local_config(&provider.token.server, &db.pool());

    // Counts all accounts in this test's database. The connection is held only for the call.
    int account_rows() {
        auto conn = db.pool().acquire();
        auto stmt = (*conn)->prepare("SELECT COUNT(*) AS n FROM accounts");
        (void)stmt->step();
        return static_cast<int>(*stmt->row().int32("n"));
    }
};

TEST_F(Completion, StoresTheAccountWithEncryptedSecretsAndCachesTheToken) {
    // Stands in for start_oauth_flow, so the test can choose the state and the verifier.
    insert_pending_flow("ok-1", PendingFlow{"the-verifier", "google", "Sam@Example.org", ""});
    // Drops earlier log lines, so that the checks at the end see only this completion.
    LogCapture::get().clear();
    auto account = complete_oauth("ok-1", "the-code", config);
    ASSERT_TRUE(account) << account.error();
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(
        account->id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(account->name, "");
    // The address keeps its capitals, both as the email and as the login name.
    EXPECT_EQ(account->email, "Sam@Example.org");
    EXPECT_EQ(account->username, "Sam@Example.org");
    EXPECT_EQ(account->server.imap_host, "imap.example.org");
    EXPECT_EQ(account->server.imap_port, 993);
    EXPECT_EQ(account->server.smtp_port, 465);
    EXPECT_TRUE(account->server.imap_tls && account->server.smtp_tls);
    EXPECT_EQ(account->auth_method, "oauth2");
    EXPECT_EQ(account->oauth_provider, "google");
    EXPECT_FALSE(account->created_at.empty());
    EXPECT_EQ(account->created_at, account->updated_at);
    EXPECT_FALSE(take_pending_flow("ok-1"));
    EXPECT_EQ(cached_access_token(account->id)->first, "ya29.access");

    ASSERT_EQ(provider.token.got.size(), 1u);
    // The verifier can only have come from the pending flow, since complete_oauth is given just
    // the state and the code.
    EXPECT_NE(provider.token.got[0].body.find("code=the-code&code_verifier=the-verifier"),
              std::string::npos);

    // The row itself: secrets are stored encrypted, and decrypt.
    auto conn = db.pool().acquire();
    auto stmt = (*conn)->prepare(
        "SELECT password_enc, oauth_refresh_token_enc, oauth_token_expiry, auth_method FROM "
        "accounts WHERE id = ?");
    ASSERT_TRUE(stmt->bind_text(1, account->id));
    ASSERT_TRUE(*stmt->step());
    auto password = stmt->row().blob("password_enc");
    auto token = stmt->row().blob("oauth_refresh_token_enc");
    ASSERT_TRUE(password && token);
    // An OAuth account has no password, yet the column is not null: it holds an encrypted empty
    // text of 12 + 0 + 16 = 28 bytes.
    EXPECT_EQ(password->size(), 28u);
    EXPECT_EQ(decrypt(*password), "");
    EXPECT_EQ(decrypt(*token), "1//refresh");
    // Searches the raw bytes, which would reveal a token stored as plain text.
    EXPECT_EQ(std::string(token->begin(), token->end()).find("1//refresh"), std::string::npos);
    // The expiry column stays null; the lifetime is kept with the cached access token instead.
    EXPECT_FALSE(*stmt->row().optional_text("oauth_token_expiry"));

    // Nothing secret reaches the log.
    const std::string log = LogCapture::get().all();
    for (const char* secret_text :
         {"the-code", "the-verifier", "ya29.access", "1//refresh", "csecret"}) {
        EXPECT_EQ(log.find(secret_text), std::string::npos) << secret_text;
    }
    // Also proves that the log was captured at all; the searches above would find nothing in an
    // empty log either.
    EXPECT_NE(log.find("OAuth token exchange succeeded provider=google email=Sam@Example.org"),
              std::string::npos);
}

TEST_F(Completion, FailuresLeaveNoAccount) {
    const std::string no_refresh = R"({"access_token":"a","token_type":"Bearer"})";
    // token_requests shows how far each case got. A missing flow or an unknown provider stops
    // before the network, while a reply without a refresh token and a malformed address are
    // noticed only after the exchange.
    const struct {
        const char* what;
        std::optional<PendingFlow> flow;
        std::string token_body;
        std::string error;
        std::size_t token_requests;
    } cases[] = {
        {"no pending flow", std::nullopt, provider.token.body,
         "Invalid or expired OAuth state. Please try signing in again.", 0},
        {"unknown provider", PendingFlow{"v", "yahoo", "a@example.org", ""}, provider.token.body,
         "Unknown OAuth provider: yahoo", 0},
        {"no refresh token", PendingFlow{"v", "google", "a@example.org", ""}, no_refresh,
         "No refresh token received. Try revoking access and signing in again.", 1},
        {"address without @", PendingFlow{"v", "google", "no-at-sign", ""}, provider.token.body,
         "Invalid email address", 1},
    };
    const std::string good_body = provider.token.body;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string state = "fail-" + std::to_string(n++);
        // Without a flow the state is unknown to the map, which is what a forged or repeated
        // callback looks like.
        if (c.flow) insert_pending_flow(state, *c.flow);
        provider.token.got.clear();
        provider.token.body = c.token_body;
        auto got = complete_oauth(state, "code", config);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(provider.token.got.size(), c.token_requests);
        // A failed attempt uses the flow up too, so the user has to start again and the same
        // callback cannot be tried twice.
        EXPECT_FALSE(take_pending_flow(state));
        EXPECT_EQ(account_rows(), 0);
    }
    provider.token.body = good_body;
}

// The email address is not a unique key: each completed sign-in makes its own account with its own
// ID.
TEST_F(Completion, TwoAccountsForOneAddressAreTwoRows) {
    for (const char* state : {"twice-1", "twice-2"}) {
        insert_pending_flow(state, PendingFlow{"v", "google", "a@example.org", "A"});
    }
    auto a = complete_oauth("twice-1", "c1", config);
    auto b = complete_oauth("twice-2", "c2", config);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(account_rows(), 2);
}

TEST(AccountRow, PasswordAndTokenColumnsFollowTheAuthMethod) {
    SettingsDb db;
    models::NewAccount base{.name = "N",
                            .email = "e@x.org",
                            .server = {.imap_host = "i",
                                       .imap_port = 1,
                                       .imap_tls = false,
                                       .smtp_host = "s",
                                       .smtp_port = 2,
                                       .smtp_tls = true},
                            .username = "u",
                            .password = "pw",
                            .auth_method = "oauth2"};
    // The method is compared exactly. Only "oauth2" drops the password and stores an empty one;
    // "OAuth2" counts as another method and keeps "pw". The token column depends on whether a
    // token was given.
    const struct {
        std::string auth;
        std::optional<std::string> token;
        std::string stored_password;
    } cases[] = {
        {"oauth2", "rt", ""}, {"OAuth2", std::nullopt, "pw"}, {"password", std::nullopt, "pw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.auth);
        auto input = base;
        input.auth_method = c.auth;
        input.oauth_refresh_token = c.token;
        auto id = settings::create_account(db.pool(), input);
        ASSERT_TRUE(id) << id.error();
        auto conn = db.pool().acquire();
        auto stmt = (*conn)->prepare(
            "SELECT imap_tls, smtp_tls, imap_port, password_enc, oauth_refresh_token_enc FROM "
            "accounts WHERE id = ?");
        ASSERT_TRUE(stmt->bind_text(1, *id));
        ASSERT_TRUE(*stmt->step());
        // The flags are stored as 0 and 1. The base account sets them differently, so swapped
        // columns would show.
        EXPECT_EQ(*stmt->row().int32("imap_tls"), 0);
        EXPECT_EQ(*stmt->row().int32("smtp_tls"), 1);
        EXPECT_EQ(decrypt(*stmt->row().blob("password_enc")), c.stored_password);
        auto token_column = stmt->row().blob("oauth_refresh_token_enc");
        if (c.token) {
            ASSERT_TRUE(token_column);
            EXPECT_EQ(decrypt(*token_column), *c.token);
        } else {
            // Without a token the column is null, not an encrypted empty text as with the
            // password.
            EXPECT_FALSE(token_column);
        }
        auto back = settings::get_account(db.pool(), *id);
        ASSERT_TRUE(back);
        // The method comes back exactly as it was given, capitals included.
        EXPECT_EQ(back->auth_method, c.auth);
        EXPECT_FALSE(back->server.imap_tls);
    }
    EXPECT_FALSE(settings::get_account(db.pool(), "no-such-id"));
}

}  // namespace
}  // namespace tessarin::services
