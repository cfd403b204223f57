/*
 * Checks how the mail exchanger records of a domain lead to a Google or Microsoft configuration,
 * first through lookup_mx_provider alone and then through discover. A DnsStub plays the name
 * server: it is built with the exchanges to return, its address goes into the options, and its
 * query count shows whether a lookup reached it. The captured log is shared by the tests, so it is
 * cleared before a run whose events are compared.
 */
#include "services/autodiscover_mx.h"

#include <gtest/gtest.h>

#include "services/autodiscover.h"
#include "services/autodiscover_providers.h"
#include "unit/services/signin_fixtures.h"

namespace tessarin::services {
namespace {

using testing::DnsStub;
using testing::LogCapture;

// Starts from the local test options and replaces only the name servers, so lookups go to the
// stub. The stub must outlive the calls that use the result.
DiscoveryOptions with_dns(const DnsStub& dns) {
    auto options = testing::local_config(nullptr, nullptr).discovery;
    options.dns_servers = dns.servers();
    return options;
}

TEST(MxRecognition, TheFirstRecordOfGoogleOrMicrosoftDecides) {
    const struct {
        const char* what;
        std::vector<std::string> exchanges;
        std::optional<std::string> provider;
        // Number of MX events expected, which shows where reading stops: a deciding record is
        // logged and ends the loop, so "both, Microsoft first" logs 1 of its 2 names. Names that
        // are no host names are not logged, so four names with two such between give 2.
        std::size_t logged;
    } cases[] = {
        {"Google", {"aspmx.l.google.com", "alt1.aspmx.l.google.com"}, "google", 1},
        {"Google's second domain", {"gmail-smtp-in.l.googlemail.com"}, "google", 1},
        {"hosted protection", {"example-org.mail.protection.outlook.com"}, "microsoft", 1},
        {"consumer domain", {"mx1.hotmail.outlook.com"}, "microsoft", 1},
        {"capitals", {"ASPMX.L.GOOGLE.COM"}, "google", 1},
        {"another provider first", {"mx.example.net", "aspmx.l.google.com"}, "google", 2},
        {"both, Microsoft first",
         {"x.mail.protection.outlook.com", "aspmx.l.google.com"},
         "microsoft",
         1},
        {"the bare domain", {"google.com", "outlook.com"}, std::nullopt, 2},
        {"none of them", {"mx.example.net", "mx2.example.net"}, std::nullopt, 2},
        // Names that are no host names are passed over.
        {"hostile names first",
         {"mx.example.net", "evil\r\nx.google.com", "a<b>.outlook.com", "aspmx.l.google.com"},
         "google",
         2},
        {"only hostile names", {"mx.example.net", "x y.google.com"}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DnsStub dns(c.exchanges);
        LogCapture::get().clear();
        auto got = lookup_mx_provider("example.org", with_dns(dns));
        if (c.provider) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, *c.provider == "google" ? google_config() : microsoft_config());
            EXPECT_EQ(got->auth_method, "oauth2");
            EXPECT_EQ(got->oauth_provider, c.provider);
        } else {
            EXPECT_FALSE(got);
        }
        auto events = LogCapture::get().events();
        ASSERT_EQ(events.size(), c.logged);
        // The log shows the name in lower case with the root dot, so "ASPMX.L.GOOGLE.COM" appears
        // as "aspmx.l.google.com.". A new case must begin with a valid host name, or events[0]
        // would belong to a later record.
        std::string first = c.exchanges[0];
        std::transform(first.begin(), first.end(), first.begin(), ::tolower);
        EXPECT_EQ(events[0],
                  "DEBUG tessarin::services::autodiscover: MX record domain=example.org mx=" +
                      first + ".");
    }
}

TEST(MxRecognition, NoRecordsOrNoAnswerYieldNone) {
    DnsStub nxdomain({});
    EXPECT_FALSE(lookup_mx_provider("example.org", with_dns(nxdomain)));
    EXPECT_GE(nxdomain.queries(), 1);

    // This stub receives the query but does not reply, so only the 300 ms limit set below can end
    // the lookup.
    DnsStub silent({"aspmx.l.google.com"}, true);
    auto options = with_dns(silent);
    options.mx_time_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lookup_mx_provider("example.org", options));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Shows that the empty result came after a query was sent, not from skipping the lookup.
    EXPECT_GE(silent.queries(), 1);
}

TEST(MxRecognition, DiscoveryTakesItUninferredAfterTheXmlSources) {
    DnsStub dns({"example-org.mail.protection.outlook.com"});
    LogCapture::get().clear();
    auto got = discover("someone@example.org", with_dns(dns));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, microsoft_config());
    EXPECT_NE(LogCapture::get().all().find(
                  "found via MX record domain=example.org imap=outlook.office365.com auth=oauth2"),
              std::string::npos);

    // A domain that is no host name is never put into a query.
    DnsStub unused({"aspmx.l.google.com"});
    auto refused = discover("someone@exa mple.org", with_dns(unused));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Invalid email domain \"exa mple.org\""))
        << refused.error();
    EXPECT_EQ(unused.queries(), 0);
}

}  // namespace
}  // namespace tessarin::services
