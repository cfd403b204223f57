#pragma once

// Starts the fake mail back end (tests/fakes/backend/fake_backend.py) as a child process on a free
// loopback port and drives its control API. One instance per test fixture; the child ends with it.
//
//   tessarin::testing::FakeBackend backend;   // or backend(nlohmann::json{{"accounts", 0}})
//   setenv("TESSARIN_SERVER_PORT", std::to_string(backend.port()).c_str(), 1);
//   backend.fail("list_emails", 503, "mailbox locked");
//   ... run the code under test ...
//   auto reqs = backend.requests();  // [{"path", "function", "headers", "body", ...}, ...]
//
// Control calls throw std::runtime_error when the fake cannot be reached or refuses the call, so a
// broken fixture fails the test loudly instead of letting it run against the wrong data.

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tessarin::testing {

// Fixed ids of the seeded store (see tests/fakes/README.md for the whole data set).
inline constexpr const char* kWorkAccountId = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10";
inline constexpr const char* kPersonalAccountId = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47";
inline constexpr long long kWorkInboxId = 1;
inline constexpr long long kPersonalInboxId = 101;
// The Work inbox message whose HTML carries a script, event handlers and an external image.
inline constexpr long long kHostileHtmlEmailId = 1;

// What a failing function answers. With raw_body (or raw_body_base64) the fake sends exactly those
// bytes instead of an ErrorReply; a 2xx status then serves an undecodable success answer.
struct FailSpec {
    std::string function;
    int status = 500;
    std::optional<std::string> message;   // ErrorReply.message; the fake picks one when absent
    std::optional<int> code;              // ErrorReply.code; the status when absent
    std::optional<nlohmann::json> data;   // ErrorReply.data; the key is left out when absent
    std::optional<std::string> raw_body;  // plain text body ("" for an empty body)
    std::optional<std::string> raw_body_base64;  // arbitrary bytes, e.g. invalid UTF-8
    std::optional<int> times;                    // only the next n calls; every call when absent
};

class FakeBackend {
public:
    // Starts the fake and waits until it listens. `reset_options` are the scenario knobs of
    // reset(); an empty object keeps the default seeded store.
    explicit FakeBackend(const nlohmann::json& reset_options = nlohmann::json::object());
    ~FakeBackend();

    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the server URL the client under test should use.
    std::string url() const;

    // Restores the seeded store, forgets recorded requests, faults, delays and stalls, and lets
    // stalled requests go (their connections close unanswered). Knobs, all optional:
    // {"accounts": 0|1|2, "folders": false, "inbox_messages": n, "seed": n,
    //  "now": "2026-01-15T10:00:00+00:00", "split_pane_mode": "vertical", "oauth_credentials":
    //  false}
    void reset(const nlohmann::json& options = nlohmann::json::object());

    // Requests received under /api/ and elsewhere outside /_control/, in arrival order. Each is
    // {"method", "path", "function" (or null), "headers" {lower-case name: value},
    //  "body" (text), "body_base64"}.
    nlohmann::json requests() const;
    // Only the requests whose function has this name.
    nlohmann::json requests(const std::string& function) const;
    void clear_requests();

    void fail(const std::string& function, int status = 500,
              const std::string& message = "injected failure");
    void fail(const FailSpec& spec);
    // Answers the function `ms` later (every call, or the next `times` calls).
    void delay(const std::string& function, std::chrono::milliseconds ms,
               std::optional<int> times = std::nullopt);
    // The function never answers until reset() or release().
    void stall(const std::string& function);
    // Lets stalled calls of the function (all functions when empty) proceed and answer normally.
    void release(const std::string& function = "");
    // The next /api/ answer carries "Set-Cookie: name=value; Path=/".
    void set_cookie(const std::string& name, const std::string& value);

    // Completes a sign-in started with start_oauth_flow (the latest one when `state` is empty):
    // creates the account, or records `error` as the outcome that check_oauth_result reports.
    nlohmann::json complete_oauth(const std::string& state = "",
                                  const std::optional<std::string>& error = std::nullopt);

    // The whole store as JSON, secrets included, for asserting on mutations.
    nlohmann::json store() const;
    // Replaces one table of the store, e.g. put("folders", {{"account_id", id}, {"folders", ...}}).
    // Tables: accounts, folders, emails, filters, rules, oauth_credentials, update_settings,
    // update_check, split_pane_mode. See tests/fakes/README.md for the bodies.
    nlohmann::json put(const std::string& table, const nlohmann::json& body);

    // Raw control call: POST (or GET/PUT/DELETE) on "/_control/<path>"; returns the parsed answer.
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr) const;

private:
    void stop();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;  // the child exits when this pipe closes, even if we are killed
    int port_ = 0;
};

}  // namespace tessarin::testing
