/*
 * Checks the exact CBOR bytes of an account list, in its success and error forms, and the server
 * URL built from two environment variables. The encoded bytes are turned into upper-case hex
 * first, so that they can be compared and searched as text and a mismatch prints readably.
 */
#include "server_fns/account_handover.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "server_fns/server_url.h"
#include "support/scoped_env.h"

namespace tessarin::server_fns {
namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
    return out;
}

TEST(AccountHandover, OkAndErrForms) {
    EXPECT_EQ(hex(encode_account_list(std::vector<models::Account>{})), "A1624F6B80");

    models::Account account{"id1", "Work", "w@x", "imap.x",   993,          true, "smtp.x",
                            -500,  false,  "w",   "password", std::nullopt, "c",  "u"};
    std::string one = hex(encode_account_list(std::vector<models::Account>{account}));
    // A1 624F6B opens a one-entry map with the key "Ok", 81 is a list of one and AE a map of 14
    // entries, so the empty optional is counted as a field too.
    EXPECT_TRUE(one.starts_with("A1624F6B81AE626964")) << one;
    // CBOR stores a negative number as -1 - n: 39 01F3 holds n = 499, which reads back as -500.
    EXPECT_NE(one.find("69736D74705F706F72743901F3"), std::string::npos) << "smtp_port -500";

    Result<std::vector<models::Account>> failed = std::unexpected(
        ServerCallError::request_failed({models::RequestFailureKind::Request, "x"}));
    // {"Err": {"Request": {"Request": "x"}}}
    EXPECT_EQ(hex(encode_account_list(failed)),
              "A1"
              "63457272"
              "A1"
              "6752657175657374"
              "A1"
              "6752657175657374"
              "6178");
}

using tessarin::testing::ScopedEnv;

TEST(ServerUrl, ComesFromTheEnvironmentWithDefaults) {
    struct Case {
        const char* host;
        const char* port;
        const char* url;
    };
    const Case cases[] = {
        {nullptr, nullptr, "http://127.0.0.1:8080"},
        {"backend.local", "9000", "http://backend.local:9000"},
        {"", "", "http://:"},
        {"\xff", "\xfe", "http://127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        ScopedEnv host("TESSARIN_SERVER_HOST", c.host);
        ScopedEnv port("TESSARIN_SERVER_PORT", c.port);
        EXPECT_EQ(server_url_from_environment(), c.url);
    }
}

}  // namespace
}  // namespace tessarin::server_fns
