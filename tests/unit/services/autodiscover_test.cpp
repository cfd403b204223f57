/*
 * Checks the search for a mail domain's server settings from its parts up to the whole: the table
 * of known domains, the OAuth marking by host name, the text scan of autoconfiguration documents
 * and the host name rule, then discover itself. For the whole search the options point at a local
 * HTTP server that answers by path and records what was asked, so the order of the sources can be
 * compared exactly. Discovery brings the domain into ASCII form, tries the table, then the ISP
 * database, then two autoconfiguration addresses, and falls back to a guess. The captured log
 * tells which source won; it is shared state and must be cleared before a run that is compared.
 */
#include "services/autodiscover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "services/autodiscover_http.h"
#include "services/autodiscover_providers.h"
#include "services/autodiscover_xml.h"
#include "unit/services/signin_fixtures.h"

namespace tessarin::services {
namespace {

using models::DiscoveredConfig;
using testing::LocalServer;
using testing::LogCapture;

// Builds an expected result with both TLS flags set. The values are matched by position, so a
// change in the field order of DiscoveredConfig has to be followed here. Without the last two
// arguments the result means password sign-in with no OAuth provider.
DiscoveredConfig config(std::string imap, int imap_port, std::string smtp, int smtp_port,
                        std::string auth = "password",
                        std::optional<std::string> provider = std::nullopt) {
    return {std::move(imap), imap_port,          true, std::move(smtp), smtp_port, true,
            std::move(auth), std::move(provider)};
}

TEST(KnownProviders, EveryListedDomainGivesItsRowWithTls) {
    const struct {
        const char* domain;
        DiscoveredConfig want;
    } cases[] = {
        {"gmail.com", config("imap.gmail.com", 993, "smtp.gmail.com", 587, "oauth2", "google")},
        {"googlemail.com",
         config("imap.gmail.com", 993, "smtp.gmail.com", 587, "oauth2", "google")},
        {"outlook.com",
         config("outlook.office365.com", 993, "smtp.office365.com", 587, "oauth2", "microsoft")},
        {"hotmail.com",
         config("outlook.office365.com", 993, "smtp.office365.com", 587, "oauth2", "microsoft")},
        {"live.com",
         config("outlook.office365.com", 993, "smtp.office365.com", 587, "oauth2", "microsoft")},
        {"msn.com",
         config("outlook.office365.com", 993, "smtp.office365.com", 587, "oauth2", "microsoft")},
        {"yahoo.com", config("imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465)},
        {"ymail.com", config("imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465)},
        {"rocketmail.com", config("imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465)},
        {"icloud.com", config("imap.mail.me.com", 993, "smtp.mail.me.com", 587)},
        {"me.com", config("imap.mail.me.com", 993, "smtp.mail.me.com", 587)},
        {"mac.com", config("imap.mail.me.com", 993, "smtp.mail.me.com", 587)},
        {"fastmail.com", config("imap.fastmail.com", 993, "smtp.fastmail.com", 465)},
        {"fastmail.fm", config("imap.fastmail.com", 993, "smtp.fastmail.com", 465)},
        {"zoho.com", config("imap.zoho.com", 993, "smtp.zoho.com", 465)},
        {"zohomail.com", config("imap.zoho.com", 993, "smtp.zoho.com", 465)},
        {"aol.com", config("imap.aol.com", 993, "smtp.aol.com", 465)},
        {"proton.me", config("127.0.0.1", 1143, "127.0.0.1", 1025)},
        {"protonmail.com", config("127.0.0.1", 1143, "127.0.0.1", 1025)},
        {"pm.me", config("127.0.0.1", 1143, "127.0.0.1", 1025)},
    };
    // The table groups several domains in a row, so the domains are summed rather than the rows.
    // Comparing the sum with the number of cases makes this test fail when a domain is added to
    // the table without a case here.
    std::size_t listed = 0;
    for (const auto& row : known_providers()) listed += row.domains.size();
    EXPECT_EQ(listed, std::size(cases));
    for (const auto& c : cases) {
        EXPECT_EQ(lookup_known_provider(c.domain), c.want) << c.domain;
    }
    for (const char* other : {"Gmail.com", "gmail.com.", "gmail.com ", " gmail.com",
                              "mail.gmail.com", "example.com", ""}) {
        EXPECT_FALSE(lookup_known_provider(other)) << '"' << other << '"';
    }
}

// The provider is derived from the ends of the two host names, and one matching host is enough: a
// Google SMTP host marks the configuration even when the IMAP host belongs to example.org. The
// match is case-sensitive.
TEST(OAuthInference, MarksGoogleAndMicrosoftHostsOnly) {
    const struct {
        DiscoveredConfig in;
        std::string auth;
        std::optional<std::string> provider;
    } cases[] = {
        {config("imap.gmail.com", 993, "smtp.example.org", 587), "oauth2", "google"},
        {config("imap.example.org", 993, "smtp.google.com", 587), "oauth2", "google"},
        // Google is tested first.
        {config("imap.gmail.com", 993, "smtp.office365.com", 587), "oauth2", "google"},
        {config("outlook.office365.com", 993, "smtp.example.org", 587), "oauth2", "microsoft"},
        {config("imap.example.org", 993, "smtp-mail.outlook.com", 587), "oauth2", "microsoft"},
        // The bare domain, capitals and a trailing dot do not end with a suffix.
        {config("gmail.com", 993, "outlook.com", 587), "password", std::nullopt},
        {config("IMAP.GMAIL.COM", 993, "smtp.example.org", 587), "password", std::nullopt},
        {config("imap.gmail.com.", 993, "smtp.example.org", 587), "password", std::nullopt},
        {config("imap.example.org", 993, "smtp.example.org", 587), "password", std::nullopt},
        // An already named provider stays, whatever the hosts say.
        {config("imap.gmail.com", 993, "smtp.gmail.com", 587, "password", "microsoft"), "password",
         "microsoft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.server.imap_host + " / " + c.in.server.smtp_host);
        auto out = infer_oauth_from_hosts(c.in);
        EXPECT_EQ(out.auth_method, c.auth);
        EXPECT_EQ(out.oauth_provider, c.provider);
        // Inference may change only the sign-in fields. One host and one port are sampled to show
        // that the server part passes through.
        EXPECT_EQ(out.server.imap_host, c.in.server.imap_host);
        EXPECT_EQ(out.server.smtp_port, c.in.server.smtp_port);
    }
}

// The documents are searched as text, not parsed as XML, and these cases pin down what that means.
// An opening must carry the type in double quotes, in lower case and without spaces around "=",
// and <hostname> must be written exactly so. On the other hand a section inside an XML comment is
// found, and "<incomingServerX" counts as an opening because only the beginning of the name is
// compared. Sections of another type, such as pop3, are passed over.
TEST(AutoconfigXml, ReadsTheFirstImapAndSmtpServer) {
    const std::string smtp =
        "<outgoingServer "
        "type=\"smtp\"><hostname>smtp.x.org</hostname><port>465</port></outgoingServer>";
    const struct {
        const char* what;
        std::string xml;
        // A missing or unreadable port becomes 993 for IMAP and 587 for SMTP. The number -5 is
        // readable and is kept as it is, while 99999999999 does not fit into 32 bits and so gives
        // 587.
        std::optional<DiscoveredConfig> want;
        // Used by the failing rows that name no error of their own. It stands for a server or host
        // name that was not found or was blank, no-break and ideographic spaces included; a host
        // name that was found but is malformed gives the other message.
        const char* error = "Incomplete autoconfig data";
    } cases[] = {
        {"pop3 first",
         "<incomingServer "
         "type=\"pop3\"><hostname>pop.x.org</hostname><port>995</port></incomingServer>"
         "<incomingServer "
         "type=\"imap\"><hostname>imap.x.org</hostname><port>143</port></incomingServer>" +
             smtp,
         config("imap.x.org", 143, "smtp.x.org", 465)},
        {"single quotes",
         "<incomingServer type='imap'><hostname>imap.x.org</hostname></incomingServer>" + smtp,
         std::nullopt},
        {"capitals",
         "<incomingServer type=\"IMAP\"><hostname>imap.x.org</hostname></incomingServer>" + smtp,
         std::nullopt},
        {"spaces around =",
         "<incomingServer type = \"imap\"><hostname>imap.x.org</hostname></incomingServer>" + smtp,
         std::nullopt},
        {"hostname with attribute",
         "<incomingServer type=\"imap\"><hostname a=\"1\">imap.x.org</hostname></incomingServer>" +
             smtp,
         std::nullopt},
        {"hostname with a space",
         "<incomingServer type=\"imap\"><hostname >imap.x.org</hostname></incomingServer>" + smtp,
         std::nullopt},
        {"port with white space",
         "<incomingServer type=\"imap\"><hostname>\n  imap.x.org\t</hostname><port> 1993 "
         "\n</port></incomingServer>" +
             smtp,
         config("imap.x.org", 1993, "smtp.x.org", 465)},
        {"letters as ports",
         "<incomingServer "
         "type=\"imap\"><hostname>imap.x.org</hostname><port>imaps</port></incomingServer>"
         "<outgoingServer "
         "type=\"smtp\"><hostname>smtp.x.org</hostname><port>x</port></outgoingServer>",
         config("imap.x.org", 993, "smtp.x.org", 587)},
        {"negative and huge ports",
         "<incomingServer "
         "type=\"imap\"><hostname>imap.x.org</hostname><port>-5</port></incomingServer>"
         "<outgoingServer "
         "type=\"smtp\"><hostname>smtp.x.org</hostname><port>99999999999</port></outgoingServer>",
         config("imap.x.org", -5, "smtp.x.org", 587)},
        {"longer element name",
         "<incomingServerX type=\"imap\"><hostname>imap.x.org</hostname></incomingServer>" + smtp,
         config("imap.x.org", 993, "smtp.x.org", 465)},
        {"commented out",
         "<!-- <incomingServer type=\"imap\"><hostname>old.x.org</hostname></incomingServer> -->" +
             smtp,
         config("old.x.org", 993, "smtp.x.org", 465)},
        {"no smtp",
         "<incomingServer type=\"imap\"><hostname>imap.x.org</hostname></incomingServer>",
         std::nullopt},
        {"blank hostname",
         "<incomingServer type=\"imap\"><hostname> \u00a0\u3000 </hostname></incomingServer>" +
             smtp,
         std::nullopt},
        {"no closing tag", "<incomingServer type=\"imap\"><hostname>imap.x.org</hostname>" + smtp,
         std::nullopt},
        {"entities are not expanded",
         "<!DOCTYPE c [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY h \"evil.example\">]>"
         "<incomingServer type=\"imap\"><hostname>&h;</hostname></incomingServer>"
         "<outgoingServer type=\"smtp\"><hostname>&#115;mtp.x.org</hostname></outgoingServer>",
         std::nullopt, "Invalid host name in autoconfig data"},
        {"empty", "", std::nullopt},
        {"not XML at all", "\x00\xff<<<>>></></", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = parse_autoconfig_xml(c.xml);
        if (c.want) {
            // The assertion has to come before the dereference, since a failed parse holds an
            // error and no configuration.
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// Host names taken from a document are held to the DNS rule before they are returned, and their
// case is kept: "IMAP-1.X.org" comes back unchanged. An IPv4 address passes, since its digits and
// dots form valid labels.
TEST(AutoconfigXml, OnlyDnsHostNamesAreTaken) {
    const std::string long_label = std::string(63, 'a');
    // Three labels of 63, one of 61 and three dots make 63 * 3 + 61 + 3 = 253 bytes, the longest
    // name accepted. Adding one "a" below makes 254 while the last label has only 62, so that case
    // fails on the total length and not on a label.
    const std::string at_limit =
        long_label + "." + long_label + "." + long_label + "." + std::string(61, 'a');
    for (const std::string& host : {std::string("imap.x.org"), std::string("IMAP-1.X.org"),
                                    std::string("127.0.0.1"), std::string("x"), at_limit}) {
        auto got = parse_autoconfig_xml(testing::autoconfig_xml(host, "smtp.x.org"));
        ASSERT_TRUE(got) << host << ": " << got.error();
        EXPECT_EQ(got->server.imap_host, host);
    }
    // The name with a zero byte is built with an explicit length of 13; without it the string
    // would end at "imap.ok", which is a valid name, and the case would test nothing.
    for (const std::string& host : {
             std::string("imap.evil\r\nX: y"),
             std::string("imap.ok\0.evil", 13),
             std::string("imap.x.org\"><img src=x onerror=alert(1)>"),
             std::string("<b>imap.x.org</b>"),
             std::string(100 * 1024, 'a'),
             at_limit + "a",
             std::string("imap.") + std::string(64, 'a') + ".org",
             std::string("imap..x.org"),
             std::string("imap.x.org."),
             std::string(".imap.x.org"),
             std::string("imap.x.org:993"),
             std::string("imap.x.org/path"),
             std::string("imap x.org"),
             std::string("imap_x.org"),
             std::string("imap.bücher.de"),
             std::string("&h;"),
         }) {
        // Cut to 80 bytes because one of the names is 100 KiB long and would flood the failure
        // output.
        SCOPED_TRACE(host.substr(0, 80));
        // Puts the bad name first in the IMAP place and then in the SMTP place, with a good name
        // in the other, so a check missing on either side shows up.
        for (const auto& xml : {testing::autoconfig_xml(host, "smtp.x.org"),
                                testing::autoconfig_xml("imap.x.org", host)}) {
            auto got = parse_autoconfig_xml(xml);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "Invalid host name in autoconfig data");
        }
    }
}

TEST(AutoconfigXml, HugeHostileDocumentsAreScannedOnce) {
    // Unclosed and attribute-less openings by the ten thousand: a search that
    // started over at each one would take hours.
    std::string openings;
    while (openings.size() < 2'000'000) openings += "<incomingServer type=\"pop3\" ";
    std::string xml = openings + "><hostname>a</hostname></incomingServer>" + openings;
    auto section = extract_section(xml, "incomingServer", "imap");
    EXPECT_FALSE(section);
    std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    }
    // The host name is a reference to the last entity declared in the loop, so a parser that
    // expanded entities would have work to do before it reached the host name check.
    laughs += "]>" + testing::autoconfig_xml("&j;", "smtp.x.org");
    // Nothing expanded: the entity reference stays, and is no host name.
    EXPECT_EQ(parse_autoconfig_xml(laughs).error(), "Invalid host name in autoconfig data");
}

// read_port must consume the whole text: one sign is allowed, but no spaces, no second sign and no
// hexadecimal. It covers the full signed 32-bit range and does not check for a usable port, so 0
// and negative numbers are returned. White space around a port in a document must therefore be
// trimmed before it is called.
TEST(AutoconfigXml, PortsAndTags) {
    EXPECT_EQ(read_port("+25"), 25);
    EXPECT_EQ(read_port("-2147483648"), INT32_MIN);
    EXPECT_EQ(read_port("2147483647"), INT32_MAX);
    EXPECT_EQ(read_port("0"), 0);
    for (const char* bad : {"", "+", "2147483648", "1 2", "++1", "0x10", " 1"}) {
        EXPECT_FALSE(read_port(bad)) << bad;
    }
    // An empty element counts as absent, which lets the caller use its default port. With several
    // elements the first one counts, and an element that is not closed gives nothing.
    EXPECT_EQ(extract_tag("<a><port></port></a>", "port"), std::nullopt);
    EXPECT_EQ(extract_tag("<port>1</port><port>2</port>", "port"), "1");
    EXPECT_EQ(extract_tag("<port>1", "port"), std::nullopt);
}

// domain_of takes what follows the last "@" and lowers its case, letters outside ASCII included.
// It neither trims nor validates: "a@" gives an empty domain and a trailing space is kept.
// Refusing such domains is left to the later host name check.
TEST(Discovery, DomainRules) {
    EXPECT_EQ(domain_of("Alex@Example.COM"), "example.com");
    EXPECT_EQ(domain_of("a@b@Second.org"), "second.org");
    EXPECT_EQ(domain_of("a@"), "");
    EXPECT_EQ(domain_of("a@ÄÖÜ.de "), "äöü.de ");
    for (const std::string& ok :
         {std::string("example.com"), std::string("a-b.c0"), std::string("x"), std::string(63, 'a'),
          std::string("1-2.3"), std::string("xn--bcher-kva.de")}) {
        EXPECT_TRUE(is_dns_host_name(ok)) << ok;
    }
    // Four labels of valid length, 63 * 3 + 62 bytes, and three dots make 254 bytes. Each label
    // would pass alone, so only the limit on the whole name can refuse it.
    const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'a') + "." +
                                  std::string(63, 'a') + "." + std::string(62, 'a');
    EXPECT_EQ(long_name.size(), 254u);
    for (const std::string& bad :
         {std::string(), std::string("example.com "), std::string("a..b"), std::string(".a"),
          std::string("a/b"), std::string("a@b"), std::string("äöü.de"), std::string("a?x=1"),
          std::string("a#b"), std::string("a:80"), std::string(64, 'a'), long_name,
          std::string("-imap.x.example"), std::string("imap-.x.example"), std::string("-"),
          std::string("a.b-")}) {
        EXPECT_FALSE(is_dns_host_name(bad)) << bad;
    }
}

// The ISP database and the two autoconfiguration addresses of one stand-in,
// each answering what the test sets, with the order of the requests kept.
struct Sources {
    // Guards the request list and the answers, which the handler uses on the server's threads
    // while the test runs on its own.
    std::mutex mutex;
    std::vector<std::string> asked;
    std::map<std::string, std::pair<int, std::string>> answers;
    // Path whose answer is held back for three seconds. It is read without the lock, so it must be
    // set before the first request is made.
    std::string stall_path;
    // Last, so that it stops (and a stalled handler ends) before the data
    // its handler reads goes away.
    LocalServer server;

    Sources() {
        // One pattern takes any path, so a request the test did not expect is recorded too and
        // makes the comparison of the request lists fail. The handler keeps a pointer to this
        // object, which must therefore stay where it was built.
        server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The path is noted before the possible stall, so a request that the client gives
                // up on still counts. The lock is released before sleeping; otherwise the next
                // request and requests() would wait out the stall as well.
                std::lock_guard lock(mutex);
                asked.push_back(req.path);
            }
            if (req.path == stall_path) std::this_thread::sleep_for(std::chrono::seconds(3));
            std::lock_guard lock(mutex);
            auto it = answers.find(req.path);
            // A path without a set answer gives 404, which discovery takes as "nothing here" and
            // moves on. Tests therefore list only the sources that should reply.
            if (it == answers.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/xml");
        });
    }
    // Returns a copy made under the lock, since a handler may still be appending.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

// The paths asked for with the local test options, in the order discovery tries them. They hold
// the domain in lower case, although the first test below searches for "Example.ORG".
constexpr const char* kIspdb = "/ispdb/v1.1/example.org";
constexpr const char* kFirst = "/autoconfig/example.org/mail/config-v1.1.xml";
constexpr const char* kSecond = "/wellknown/example.org/mail/config-v1.1.xml";

// A source counts only if it answers with success and its document yields a configuration. A 500
// with a usable body is passed over, and so is a 200 with "<html/>". Once one source fits, the
// later ones are not asked, which the exact list of requests proves.
TEST(Discovery, AsksTheSourcesInOrderAndTakesTheFirstAnswer) {
    const auto good = testing::autoconfig_xml("imap.example.org", "smtp.example.org");
    // Its hosts differ from those of the guess, so the winning source can be told by the host
    // name. They also show that OAuth inference is applied to documents: the expected sign-in is
    // oauth2.
    const auto google = testing::autoconfig_xml("imap.gmail.com", "smtp.gmail.com");
    const struct {
        const char* what;
        std::map<std::string, std::pair<int, std::string>> answers;
        std::vector<std::string> asked;
        std::string imap;
        std::string auth;
        const char* event;
    } cases[] = {
        {"ISP database",
         {{kIspdb, {200, google}}},
         {kIspdb},
         "imap.gmail.com",
         "oauth2",
         "found via Mozilla ISPDB"},
        {"ISP database refuses, whatever its body",
         {{kIspdb, {500, good}}, {kFirst, {200, google}}},
         {kIspdb, kFirst},
         "imap.gmail.com",
         "oauth2",
         "found via autoconfig"},
        {"second autoconfig address",
         {{kSecond, {200, good}}},
         {kIspdb, kFirst, kSecond},
         "imap.example.org",
         "password",
         "found via autoconfig"},
        {"unreadable document, then the guess",
         {{kIspdb, {200, "<html/>"}}},
         {kIspdb, kFirst, kSecond},
         "imap.example.org",
         "password",
         "no autodiscover match, using domain-based guess"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sources sources;
        sources.answers = c.answers;
        auto options = testing::local_config(&sources.server, nullptr).discovery;
        LogCapture::get().clear();
        auto got = discover("someone@Example.ORG", options);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->server.imap_host, c.imap);
        EXPECT_EQ(got->auth_method, c.auth);
        EXPECT_EQ(sources.requests(), c.asked);
        // The guess also gives imap.example.org, the same host as the good document, so only the
        // log message tells the two outcomes apart.
        EXPECT_NE(LogCapture::get().all().find(c.event), std::string::npos);
    }
}

TEST(Discovery, KnownProvidersAndOddDomainsMakeNoRequest) {
    Sources sources;
    auto options = testing::local_config(&sources.server, nullptr).discovery;
    LogCapture::get().clear();
    auto gmail = discover("x@GMAIL.com", options);
    ASSERT_TRUE(gmail);
    EXPECT_EQ(*gmail, *lookup_known_provider("gmail.com"));
    auto events = LogCapture::get().events();
    // Exactly two events, the start and the table hit: after a known provider nothing else is
    // tried.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(
        events[0],
        " INFO tessarin::services::autodiscover: autodiscovering email settings domain=gmail.com");
    EXPECT_EQ(events[1],
              " INFO tessarin::services::autodiscover: found known provider domain=gmail.com "
              "imap=imap.gmail.com auth=oauth2");

    // A domain that is no host name is refused before any source, the guess
    // included, and nothing is logged.
    const struct {
        std::string email;
        std::string error;
    } refused[] = {
        {"x@", "Invalid email domain \"\": it is empty"},
        {"x@.", "Invalid email domain \"\": it is empty"},
        {"x@example.org ",
         "Invalid email domain \"example.org \": the byte 0x20 is not "
         "allowed in a host name"},
        {"x@evil.org/../../x?",
         "Invalid email domain \"evil.org/../../x?\": \"/\" is not allowed in a host name"},
        {"x@a..b", "Invalid email domain \"a..b\": it has an empty label"},
        {"x@-imap.x.example",
         "Invalid email domain \"-imap.x.example\": the label \"-imap\" begins or ends with "
         "\"-\""},
        {"x@x-.example",
         "Invalid email domain \"x-.example\": the label \"x-\" begins or ends "
         "with \"-\""},
        {"x@a\r\nb.example",
         "Invalid email domain \"a\\x0D\\x0Ab.example\": the byte 0x0D is "
         "not allowed in a host name"},
        {std::string("x@a\0b.example", 13),
         "Invalid email domain \"a\\x00b.example\": the "
         "byte 0x00 is not allowed in a host name"},
        {"x@a\\b", "Invalid email domain \"a\\x5Cb\": \"\\\" is not allowed in a host name"},
        {"x@a:993", "Invalid email domain \"a:993\": \":\" is not allowed in a host name"},
        {"x@[127.0.0.1]",
         "Invalid email domain \"[127.0.0.1]\": \"[\" is not allowed in a host name"},
        {"x@a#b", "Invalid email domain \"a#b\": \"#\" is not allowed in a host name"},
        {"x@" + std::string(64, 'a') + ".org", "Invalid email domain \"" + std::string(64, 'a') +
                                                   ".org\": a label is longer than 63 bytes"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.email);
        LogCapture::get().clear();
        auto got = discover(c.email, options);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_TRUE(LogCapture::get().lines().empty());
    }
    // Checked once after the loop: the list grows over the whole test, so it covers the known
    // provider and the refused domains together.
    EXPECT_TRUE(sources.requests().empty());

    LogCapture::get().clear();
    // Without an "@" there is no domain to quote, so this is a separate, shorter message.
    auto bad = discover("no-at-sign", options);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid email address");
    EXPECT_TRUE(LogCapture::get().lines().empty());
}

// The time limit belongs to a single source, not to the whole search: running out of it is treated
// like a refusal, and the next address is asked.
TEST(Discovery, AStalledSourceRunsOutOfTimeAndTheNextIsAsked) {
    Sources sources;
    sources.stall_path = kIspdb;
    sources.answers[kFirst] = {200,
                               testing::autoconfig_xml("imap.example.org", "smtp.example.org")};
    auto options = testing::local_config(&sources.server, nullptr).discovery;
    // Must stay well below the handler's three second stall, because the elapsed time is compared
    // with those three seconds.
    options.http_time_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    auto got = discover("a@example.org", options);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->server.imap_host, "imap.example.org");
    EXPECT_EQ(sources.requests(), (std::vector<std::string>{kIspdb, kFirst}));
    // It gave up on the stalled one instead of waiting for its answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The limit was shortened above, so the defaults are checked on fresh options here.
    EXPECT_EQ(DiscoveryOptions{}.http_time_limit, std::chrono::seconds(5));
    EXPECT_EQ(DiscoveryOptions{}.mx_time_limit, std::chrono::seconds(5));
}

TEST(Discovery, RequestsFollowRedirectsOnlyWhereAllowedAndReadAtMostTheLimit) {
    LocalServer server;
    const auto xml = testing::autoconfig_xml("imap.example.org", "smtp.example.org");
    server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // Chunked content announces no length, so the limit has to be enforced while the body
        // arrives. The provider sends 64 KiB pieces until the offset passes 3,000,000, which takes
        // 46 of them, nearly three times the default limit of 1 MiB.
        res.set_chunked_content_provider("application/xml",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             if (offset > 3'000'000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string chunk(64 * 1024, ' ');
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    server.server.Get("/doc", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(xml, "application/xml");
    });
    server.server.Get("/to-doc", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/doc"));
    });
    server.server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/doc");
    });
    auto options = testing::local_config(&server, nullptr).discovery;
    auto big = discovery_get(server.url("/big"), options);
    // An oversized body is a failure, not a shortened document, so a cut-off text is not handed to
    // the parser.
    EXPECT_FALSE(big);
    auto followed = discovery_get(server.url("/to-doc"), options);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed->body, xml);
    EXPECT_FALSE(discovery_get(server.url("/to-ftp"), options));
    // Changes the rule for redirects alone. The first request is still allowed, so the same
    // address that succeeded above now fails at its second step.
    options.redirect_protocols = "https";
    EXPECT_FALSE(discovery_get(server.url("/to-doc"), options));
    // The shipped setting: https only, for the first request and every redirect.
    EXPECT_EQ(DiscoveryOptions{}.protocols, "https");
    EXPECT_EQ(DiscoveryOptions{}.redirect_protocols, "https");
    EXPECT_EQ(DiscoveryOptions{}.max_body_bytes, 1024u * 1024u);
}

// A document with one bad host name is rejected as a whole, even when its other host is valid, and
// the search goes on to the next source. The ISP database has the bad name as IMAP host and the
// first address has it as SMTP host, so both must be passed over before the third answers.
TEST(Discovery, ASourceWithHostileHostNamesFindsNothing) {
    const std::string good = testing::autoconfig_xml("imap.example.org", "smtp.example.org");
    for (const std::string& host :
         {std::string("imap.evil\r\nX: y"), std::string("imap.ok\0.evil", 13),
          std::string("<script>x</script>"), std::string(100 * 1024, 'a')}) {
        SCOPED_TRACE(host.substr(0, 40));
        Sources sources;
        sources.answers = {{kIspdb, {200, testing::autoconfig_xml(host, "smtp.example.org")}},
                           {kFirst, {200, testing::autoconfig_xml("imap.example.org", host)}},
                           {kSecond, {200, good}}};
        auto options = testing::local_config(&sources.server, nullptr).discovery;
        LogCapture::get().clear();
        auto got = discover("someone@example.org", options);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, config("imap.example.org", 993, "smtp.example.org", 465));
        EXPECT_EQ(sources.requests(), (std::vector<std::string>{kIspdb, kFirst, kSecond}));
        // The guess would give the same IMAP host, so the log is what confirms that the third
        // document was used.
        EXPECT_NE(LogCapture::get().all().find("found via autoconfig"), std::string::npos);
    }
}

// The domain is converted before any source sees it: case is folded, a trailing dot dropped and
// letters outside ASCII encoded, so "BÜCHER.de." and "bücher.de" ask for the same paths. The
// letter "ß" is kept as a letter of its own and encoded, not replaced by "ss".
TEST(Discovery, DomainsAreAskedInTheirAsciiForm) {
    const struct {
        const char* email;
        const char* domain;
    } cases[] = {
        {"user@bücher.de", "xn--bcher-kva.de"}, {"user@BÜCHER.de.", "xn--bcher-kva.de"},
        {"user@straße.de", "xn--strae-oqa.de"}, {"user@例え.テスト", "xn--r8jz45g.xn--zckzah"},
        {"user@Example.ORG.", "example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        Sources sources;
        const std::string first = std::string("/autoconfig/") + c.domain + "/mail/config-v1.1.xml";
        sources.answers = {{first, {200, testing::autoconfig_xml("imap.x.org", "smtp.x.org")}}};
        auto options = testing::local_config(&sources.server, nullptr).discovery;
        LogCapture::get().clear();
        auto got = discover(c.email, options);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->server.imap_host, "imap.x.org");
        EXPECT_EQ(sources.requests(),
                  (std::vector<std::string>{std::string("/ispdb/v1.1/") + c.domain, first}));
        // The line break at the end of the searched text makes sure the logged domain ends there
        // and is not just the beginning of a longer one.
        EXPECT_NE(LogCapture::get().all().find(
                      std::string("autodiscovering email settings domain=") + c.domain + "\n"),
                  std::string::npos);
    }
    // The guess and the provider table see the same form.
    Sources none;
    auto options = testing::local_config(&none.server, nullptr).discovery;
    EXPECT_EQ(discover("u@bücher.de", options)->server.smtp_host, "smtp.xn--bcher-kva.de");
    // The table alone misses "gmail.com." with its dot, as tested above, so this passes only
    // because the domain is normalized before the lookup.
    EXPECT_EQ(*discover("u@gmail.com.", options), *lookup_known_provider("gmail.com"));

    // Conversion must not repair or hide a bad domain. The list has bytes that are not UTF-8, a
    // lone lead byte at the end, an empty label, spaces, a slash, and an "xn--" label that still
    // holds a letter outside ASCII. They are refused before the first log event, just like bad
    // ASCII domains.
    for (const char* email : {"u@bü cher.de", "u@\xff\xfe.de", "u@bücher..de", "u@bü/cher.de",
                              "u@xn--ü.de", "u@bücher.de ", "u@ü.a b.de", "u@BÜcher.de\xcc"}) {
        SCOPED_TRACE(email);
        LogCapture::get().clear();
        auto got = discover(email, options);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().starts_with("Invalid email domain \"")) << got.error();
        EXPECT_TRUE(LogCapture::get().lines().empty());
    }
}

}  // namespace
}  // namespace tessarin::services
