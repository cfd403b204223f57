// The update tick's readings of its settings, the release choice and the
// names it works out; all without a network or a disk.

#include <gtest/gtest.h>

#include "services/release.h"
#include "services/updater.h"

namespace tessarin::services {
namespace {

using namespace std::chrono;
using std::nullopt;
using std::optional;
using std::string;

Time at(const char* text) {
    auto instant = parse_rfc3339(text);
    EXPECT_TRUE(instant) << text;
    return Time(instant->seconds) + nanoseconds(instant->nanos);
}

// The text is compared as it stands: no trimming, no case folding, no other spellings. A missing
// or empty setting therefore leaves the feature off.
TEST(UpdateSettingsReading, EnabledOnlyForExactTrue) {
    const std::pair<optional<string>, bool> cases[] = {
        {nullopt, false}, {"true", true},   {"1", false},     {"yes", false},
        {"TRUE", false},  {" true", false}, {"true ", false}, {"", false},
    };
    for (const auto& [value, on] : cases) {
        EXPECT_EQ(setting_is_true(value), on) << value.value_or("<missing>");
    }
}

// One optional sign and then nothing but decimal digits: a blank, a unit, a point or a second sign
// makes the whole value unreadable and gives 24. Leading zeros do not mean octal. A number one
// past the signed 64-bit maximum also falls back to 24 instead of being clamped, while both ends
// of the range are still read exactly. INT64_MIN is used for the lower end because its digits do
// not fit a signed literal before the minus is applied.
TEST(UpdateSettingsReading, IntervalIsSignedDecimalElse24) {
    const std::pair<optional<string>, std::int64_t> cases[] = {
        {nullopt, 24},
        {"6", 6},
        {"+6", 6},
        {"-3", -3},
        {"0", 0},
        {"007", 7},
        {"", 24},
        {"+", 24},
        {"abc", 24},
        {" 24", 24},
        {"24h", 24},
        {"1.5", 24},
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 24},
        {"+-3", 24},
    };
    for (const auto& [value, hours] : cases) {
        EXPECT_EQ(read_interval_hours(value), hours) << value.value_or("<missing>");
    }
}

// A lookup is due when the hours since the last one, cut toward zero, reach the interval; a
// missing or unreadable time counts as due. Cutting matters on both sides of zero: 30 minutes
// ahead becomes 0 h, so interval 0 is due, where rounding down would give -1 h and no lookup. At
// 61 minutes ahead the result is -1 h, which meets interval -1 but not 0.
TEST(UpdateSettingsReading, LookupDueByWholeHoursCutTowardZero) {
    const Time now = at("2026-12-16T12:00:00Z");
    struct Case {
        optional<string> last;
        std::int64_t interval;
        bool due;
    };
    // Some rows guard a single detail. 13:00+01:00 is 12:00 UTC, so ignoring the offset would give
    // 23 h and not be due. 11:00:00.5 is 3599.5 s back, still 0 whole hours; dropping the half
    // second would make it 1. The year 9999 lies beyond a signed 64-bit count of nanoseconds since
    // 1970, which ends in 2262, and must still read as far in the future.
    const Case cases[] = {
        {nullopt, 24, true},
        {"not a time", 24, true},
        {"2026-12-15T12:01:00Z", 24, false},  // 23 h 59 min
        {"2026-12-15T12:00:00Z", 24, true},   // 24 h
        {"2026-12-15T13:00:00+01:00", 24, true},
        {"2026-12-16T11:01:00Z", 1, false},  // 59 min count as 0
        {"2026-12-16T12:30:00Z", 0, true},   // 30 min ahead: 0 h
        {"2026-12-16T12:30:00Z", 1, false},
        {"2026-12-16T13:01:00Z", -1, true},  // 61 min ahead: -1 h
        {"2026-12-16T13:01:00Z", 0, false},
        {"2026-12-18T12:00:00Z", 24, false},  // 48 h ahead
        {"2026-12-16T12:00:00.999999999Z", 0, true},
        {"9999-12-31T23:59:59Z", 24, false},
        {"2026-12-16T11:00:00.5Z", 1, false},  // 59.5 min
        {"2026-02-30T00:00:00Z", 24, true},    // no such day
        {"2026-12-16 10:00:00z", 2, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup_due(c.last, now, c.interval), c.due)
            << c.last.value_or("<missing>") << " interval " << c.interval;
    }
}

// The fraction takes no digits, or 3, 6 or 9, whichever is the shortest group that holds it
// exactly: half a second becomes .500 and a microsecond .000001. Other offsets are converted
// first, so 14:30+02:30 comes out as 12:00, and UTC is written as +00:00, not Z.
TEST(UpdateSettingsReading, TimesAreWrittenInUtcWithShortestFraction) {
    EXPECT_EQ(format_rfc3339(at("2026-12-16T12:00:00Z")), "2026-12-16T12:00:00+00:00");
    EXPECT_EQ(format_rfc3339(at("2026-12-16T12:00:00.5Z")), "2026-12-16T12:00:00.500+00:00");
    EXPECT_EQ(format_rfc3339(at("2026-12-16T12:00:00.000001Z")),
              "2026-12-16T12:00:00.000001+00:00");
    EXPECT_EQ(format_rfc3339(at("2026-12-16T12:00:00.123456789Z")),
              "2026-12-16T12:00:00.123456789+00:00");
    EXPECT_EQ(format_rfc3339(at("2026-12-16T14:30:00+02:30")), "2026-12-16T12:00:00+00:00");
}

// A release counts as new only if its version is above both the running one, here 0.1.0, and the
// installed one. An installed value that is no version, such as "latest" or an empty string, does
// not hold a release back, but a release without a readable version is never new.
TEST(UpdateSettingsReading, OnlyANewerVersionThanRunningAndInstalledIsNew) {
    struct Case {
        const char* tag;
        optional<string> installed;
        bool up_to_date;
    };
    // Pre-releases follow version order: 0.1.0-rc.1 is below the running 0.1.0, while 0.1.1-rc.1
    // is above it. 0.1.5 would pass against the running version but is stopped by the installed
    // 0.2.0.
    const Case cases[] = {
        {"v0.1.0", nullopt, true},      {"v0.2.0", nullopt, false},
        {"0.1.1", nullopt, false},      {"v0.0.1", nullopt, true},  // a roll-back
        {"v0.1.0-rc.1", nullopt, true}, {"v0.1.1-rc.1", nullopt, false},
        {"latest", nullopt, true},  // no version
        {"v0.2", nullopt, true},        {"v9.9.9x", nullopt, true},
        {"v0.2.0", "v0.2.0", true},     {"v0.3.0", "v0.2.0", false},
        {"v0.1.5", "v0.2.0", true},  // newer than running, older than installed
        {"v0.2.0", "latest", false},    {"v0.2.0", "", false},
        {"latest", "latest", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_up_to_date(ReleaseInfo{.tag = c.tag}, c.installed), c.up_to_date)
            << c.tag << " / " << c.installed.value_or("-");
    }

    // The release tagged "latest" is judged by the version in its name.
    const Case latest[] = {
        {"v0.2.0-dev.3", nullopt, false},
        {"0.1.1", "latest", false},
        {"v0.0.9", nullopt, true},
        {"main build 7", nullopt, true},
        {"", nullopt, true},
        {"v0.2.0-dev.3", "v0.2.0-dev.3", true},
        {"v0.2.0-dev.2", "v0.2.0-dev.3", true},
        {"v0.2.0", "v0.2.0-dev.3", false},
    };
    // In these rows the tag field of Case holds the release name, since the tag itself is fixed to
    // "latest". The last row shows that a final 0.2.0 still replaces an installed 0.2.0-dev.3,
    // because a pre-release sorts below its own final version.
    for (const auto& c : latest) {
        EXPECT_EQ(is_up_to_date(ReleaseInfo{.tag = "latest", .name = c.tag}, c.installed),
                  c.up_to_date)
            << c.tag << " / " << c.installed.value_or("-");
    }
    // Any other release is judged by its tag, whatever its name says.
    EXPECT_TRUE(is_up_to_date(ReleaseInfo{.tag = "nightly", .name = "v9.0.0"}, nullopt));
}

TEST(UpdateSettingsReading, VersionsReadAndOrderAsSemanticVersions) {
    // A version needs exactly three numbers without leading zeros, with at most one lowercase v in
    // front and nothing around it, not even a final newline. Pre-release and build parts must not
    // have empty pieces. The big number is 2^64, one more than an unsigned 64-bit part can hold;
    // the last entry of the ordered list is the largest that fits.
    for (const char* bad : {"",        "v",          "latest",
                            "1",       "1.2",        "1.2.3.4",
                            "01.2.3",  "1.02.3",     "1.2.03",
                            "V1.2.3",  " v1.2.3",    "v1.2.3 ",
                            "1.2.3-",  "1.2.3-a..b", "1.2.3-01",
                            "1.2.3+",  "1.2.3-a_b",  "-1.2.3",
                            "+1.2.3",  "1.2.-3",     "18446744073709551616.0.0",
                            "vv1.2.3", "1.2.3\n"}) {
        EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
    }
    // Each is older than the next.
    const char* ordered[] = {"0.0.1",
                             "0.1.0",
                             "v0.1.1-alpha",
                             "0.1.1-alpha.1",
                             "0.1.1-alpha.beta",
                             "0.1.1-beta",
                             "0.1.1-beta.2",
                             "0.1.1-beta.11",
                             "0.1.1-rc.1",
                             "0.1.1",
                             "0.10.0",
                             "1.0.0",
                             "18446744073709551615.0.0"};
    // Every pair is compared in both directions, and each entry with itself, so equal versions
    // must not count as newer. Numeric pieces compare as numbers: beta.2 comes before beta.11 and
    // 0.1.1 before 0.10.0, both of which a plain text comparison could get wrong.
    for (std::size_t a = 0; a < std::size(ordered); ++a) {
        for (std::size_t b = 0; b < std::size(ordered); ++b) {
            EXPECT_EQ(is_newer_version(ordered[b], ordered[a]), b > a)
                << ordered[b] << " vs " << ordered[a];
        }
    }
    // Build metadata after the plus plays no part in the order, so these two are equal.
    EXPECT_FALSE(is_newer_version("v1.0.0+build.2", "1.0.0+build.1"));
    // Text that is no version is never newer, but a readable version beats an unreadable one. The
    // second rule is what lets an update go ahead when the installed value is "latest".
    EXPECT_FALSE(is_newer_version("latest", "garbage"));
    EXPECT_TRUE(is_newer_version("0.0.1", "garbage"));
}

// The suffix is appended, never swapped for an existing extension. Replacing it would turn
// app.x86_64 into app.bak and would leave x.bak unchanged, so that backup and program would share
// one path.
TEST(UpdateSettingsReading, BackupNameIsTheWholeNameWithBak) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/t/app", "/opt/t/app.bak"},
        {"/opt/t/app.x86_64", "/opt/t/app.x86_64.bak"},
        {"/opt/t/tessarin-0.1", "/opt/t/tessarin-0.1.bak"},
        {"/opt/t/mail.AppImage", "/opt/t/mail.AppImage.bak"},
        {"/opt/t/app.tar.gz", "/opt/t/app.tar.gz.bak"},
        {"/opt/t/.hidden", "/opt/t/.hidden.bak"},
        {"/opt/v1.2/tessarin", "/opt/v1.2/tessarin.bak"},
        {"/opt/t/x.bak", "/opt/t/x.bak.bak"},
    };
    for (const auto& [exe, bak] : cases) EXPECT_EQ(backup_path(exe).string(), bak) << exe;
}

TEST(ReleaseLookup, RepositoryAddressToApiBase) {
    // Surrounding white space, including the Unicode no-break and ideographic spaces, and trailing
    // slashes are dropped. The first path piece is the owner and everything after it stays as the
    // repository, further slashes included. Scheme and port are carried over unchanged.
    const std::pair<const char*, const char*> ok[] = {
        {"https://code.example.org/team/app", "https://code.example.org/api/v1/repos/team/app"},
        {"  https://code.example.org/team/app///\n",
         "https://code.example.org/api/v1/repos/team/app"},
        {"\u00a0http://h:3000/team/app\u3000", "http://h:3000/api/v1/repos/team/app"},
        {"https://h/team/app/releases", "https://h/api/v1/repos/team/app/releases"},
        {"ftp://h//app", "ftp://h/api/v1/repos//app"},
    };
    for (const auto& [url, base] : ok) EXPECT_EQ(repo_api_base(url), base) << url;

    const std::pair<const char*, const char*> bad[] = {
        {"code.example.org/team/app",
         "invalid repo URL (missing scheme): code.example.org/team/app"},
        {" h/t ", "invalid repo URL (missing scheme):  h/t "},
        {"https://", "invalid repo URL (missing scheme): https://"},
        {"https://host", "invalid repo URL (no owner)"},
        {"https://host/", "invalid repo URL (no owner)"},
        {"https://host/team", "invalid repo URL (no repo)"},
        {"https://host/team/", "invalid repo URL (no repo)"},
    };
    for (const auto& [url, error] : bad) {
        EXPECT_EQ(repo_api_base(url), std::unexpected(std::string(error))) << url;
    }
}

// The origin is scheme, host and port together. Host case does not matter and 443 equals the https
// default, but another port, plain http or another host gets no token. The last two rows would get
// past a prefix or substring search for the server's address.
TEST(ReleaseLookup, TokenGoesOnlyToTheReleaseServersOrigin) {
    auto client = build_client("s3cret", "https://code.example.org/team/app");
    ASSERT_TRUE(client);
    const std::pair<const char*, bool> cases[] = {
        {"https://code.example.org/api/v1/repos/team/app/releases", true},
        {"https://CODE.example.org:443/attachments/1", true},
        {"https://code.example.org:8443/attachments/1", false},
        {"http://code.example.org/attachments/1", false},
        {"https://cdn.example.org/app-linux-x86_64", false},
        {"https://code.example.org.evil.test/x", false},
        {"https://evil.test/?https://code.example.org/", false},
    };
    for (const auto& [url, with_token] : cases) {
        auto headers = client->headers_for(url);
        // An assertion, because headers[0] is read on the next line.
        ASSERT_FALSE(headers.empty());
        EXPECT_EQ(headers[0], (std::pair<string, string>{"user-agent", "tessarin/0.1.0"}));
        // The size is tested first so that headers[1] is read only when it exists.
        const bool has = headers.size() == 2 && headers[1].first == "authorization" &&
                         headers[1].second == "token s3cret";
        EXPECT_EQ(has, with_token) << url;
        EXPECT_LE(headers.size(), 2u);
    }

    // An empty token is no error: the client is built and sends the user agent alone, even to its
    // own server.
    auto without = build_client("", "https://code.example.org/team/app");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->headers_for("https://code.example.org/x").size(), 1u);

    // Control characters are refused when the client is built, before any request. A line break
    // inside a header value could otherwise end the header early. Tab is the exception that header
    // values may contain, as the last check shows.
    for (const char* token : {"abc\n", "a\rb", "\x7f", "a\x01"}) {
        EXPECT_EQ(build_client(token, "https://h/o/r").error(),
                  "invalid token header: failed to parse header value");
    }
    EXPECT_TRUE(build_client("tab\tinside", "https://h/o/r"));
}

// Fields not passed keep their defaults, so the result can also be compared whole with a release
// parsed from minimal JSON.
ForgejoRelease release(string tag, bool draft = false, bool pre = false,
                       std::vector<ForgejoAsset> assets = {}) {
    return {
        .tag_name = std::move(tag), .prerelease = pre, .draft = draft, .assets = std::move(assets)};
}

TEST(ReleaseLookup, StableReleaseSkipsDraftsPreReleasesAndLatest) {
    // Each entry ahead of v2 is unsuitable for a different reason. "latest" is neither a draft nor
    // a pre-release here, so its tag alone rules it out.
    EXPECT_EQ(choose_stable_release({release("d", true), release("p", false, true),
                                     release("latest"), release("v2"), release("v1")})
                  ->tag_name,
              "v2");
    // When filtering leaves nothing, the error is the same as for an empty list.
    EXPECT_EQ(choose_stable_release({release("d", true), release("latest")}).error(),
              "no stable release found");
    EXPECT_EQ(choose_stable_release({}).error(), "no stable release found");
}

TEST(ReleaseLookup, AssetNeedsLinuxAndX8664CaseSensitive) {
    // Both words must appear in lower case, in either order. u0 fails on its capital L and u1 on
    // its processor, then u2 wins over the equally fitting u3 because it is listed first. The
    // signature is the asset with the chosen name plus ".sig", here u4.
    auto r = release("v2", false, false,
                     {{"app-Linux-x86_64", "u0"},
                      {"app-linux-aarch64", "u1"},
                      {"app-x86_64-linux", "u2"},
                      {"app-linux-x86_64", "u3"},
                      {"app-x86_64-linux.sig", "u4"}});
    auto info = to_release_info(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->asset_name, "app-x86_64-linux");
    EXPECT_EQ(info->download_url, "u2");
    EXPECT_EQ(info->signature_url, "u4");

    auto none = release("v3", false, false, {{"app-Linux-x86_64", "u0"}});
    EXPECT_EQ(to_release_info(none).error(), "release v3 has no linux-x86_64 asset attached");
    // A missing signature does not fail the conversion; it leaves the address empty, and callers
    // can tell by that.
    EXPECT_EQ(
        to_release_info(release("v4", false, false, {{"app-linux-x86_64", "u"}}))->signature_url,
        "");
}

TEST(ReleaseLookup, ReleaseJsonDefaultsAndStrictness) {
    // Only the tag is required. Unknown keys are skipped and absent ones take the defaults that
    // release() uses.
    auto minimal = parse_release(R"({"tag_name":"v1","extra":[1,2]})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, release("v1"));

    auto full = parse_release(
        R"({"tag_name":"v1","name":"One","body":"notes","published_at":"p","prerelease":true,)"
        R"("draft":true,"assets":[{"name":"a","browser_download_url":"u","size":3}]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->assets, (std::vector<ForgejoAsset>{{"a", "u"}}));
    EXPECT_TRUE(full->prerelease && full->draft);

    // Absent is allowed, but null is not, nor is a wrong type, a repeated key or an asset without
    // its download address. All share one message prefix with the broken JSON.
    for (const char* bad :
         {R"({"name":"x"})", R"({"tag_name":"v1","name":null})",
          R"({"tag_name":"v1","draft":"no"})", R"({"tag_name":"v1","assets":null})",
          R"({"tag_name":"v1","tag_name":"v2"})", R"({"tag_name":"v1","assets":[{"name":"a"}]})",
          "not json"}) {
        auto parsed = parse_release(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().starts_with("error decoding response body: ")) << parsed.error();
    }
    // An empty array is a valid answer with no releases, not a parse error.
    EXPECT_EQ(parse_release_list("[]")->size(), 0u);
}

// The number is always written, followed by its standard phrase if it has one. Values outside the
// HTTP range, including 0 and negatives, are printed as plain numbers and not rejected.
TEST(ReleaseLookup, StatusTextCarriesEveryReasonTheHttpLibraryKnows) {
    const std::pair<long, const char*> cases[] = {
        {200, "200 OK"},
        {206, "206 Partial Content"},
        {404, "404 Not Found"},
        {409, "409 Conflict"},
        {418, "418 I'm a teapot"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        // Codes without a phrase of their own keep the number alone.
        {299, "299"},
        {599, "599"},
        {0, "0"},
        {-1, "-1"},
        {100000, "100000"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

}  // namespace
}  // namespace tessarin::services
