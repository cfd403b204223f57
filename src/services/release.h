#pragma once

// The release server side of the self-updater: the repository's API
// address, the HTTP client that carries the updater's headers, and the
// choice of the release and its Linux x86-64 file.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"

namespace tessarin::services {

inline constexpr std::string_view kUpdateUserAgent = "tessarin/0.1.0";
// The version this build reports, in the form of a release tag.
inline constexpr std::string_view kCurrentVersionTag = "v0.1.0";
// Where updates come from when no repository is configured.
inline constexpr std::string_view kDefaultRepositoryUrl =
    "https://code.tessarin.org/tessarin/tessarin-desktop";

// How long a request may take and how much a download may hold. A server
// that stalls must not hold the update task forever, and a download that
// never ends must not fill the memory.
struct UpdateLimits {
    std::chrono::milliseconds lookup_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds download_timeout{std::chrono::minutes(10)};
    std::uint64_t max_download_bytes = std::uint64_t{512} << 20;
};

struct ForgejoAsset {
    std::string name;
    std::string browser_download_url;
    bool operator==(const ForgejoAsset&) const = default;
};

struct ForgejoRelease {
    std::string tag_name;
    std::string name;
    std::string body;
    std::string published_at;
    bool prerelease = false;
    bool draft = false;
    std::vector<ForgejoAsset> assets;
    bool operator==(const ForgejoRelease&) const = default;
};

struct ReleaseInfo {
    std::string tag;
    std::string name;
    std::string body;
    std::string published_at;
    std::string asset_name;
    std::string download_url;
    // The detached signature published beside the asset as "{asset}.sig";
    // empty when the release has none.
    std::string signature_url;
    bool operator==(const ReleaseInfo&) const = default;
};

// "{scheme}://{host}/api/v1/repos/{owner}/{repo}" of a repository page
// address, or the reason it is not one.
std::expected<std::string, std::string> repo_api_base(std::string_view repo_url);

// scheme://host:port of an address, lower case, with the scheme's default
// port filled in; empty when the address does not parse.
std::string url_origin(std::string_view url);

// The HTTP client of the updater: its user agent on every request, and the
// token only on requests to the release server's own origin.
class UpdateClient {
public:
    // The description of a transfer that was stopped at its size bound.
    static constexpr std::string_view kTooLarge = "response exceeds the size limit";

    // Sends a GET; `limit_bytes` 0 means no bound beyond the limits' own.
    net::HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                        std::uint64_t limit_bytes = 0) const;
    // The headers a request to `url` carries.
    net::Headers headers_for(std::string_view url) const;
    const std::string& origin() const { return origin_; }

private:
    friend std::expected<UpdateClient, std::string> build_client(std::string_view token,
                                                                 std::string_view repo_url);
    std::string authorization_;  // "token ..." or empty
    std::string origin_;
};

// Fails with "invalid token header: failed to parse header value" when the
// token holds a control character other than tab.
std::expected<UpdateClient, std::string> build_client(std::string_view token,
                                                      std::string_view repo_url);

// Releases as the server's JSON gives them; errors in the HTTP client's
// wording for an undecodable body.
std::expected<ForgejoRelease, std::string> parse_release(std::string_view json);
std::expected<std::vector<ForgejoRelease>, std::string> parse_release_list(std::string_view json);

// The first release that is neither draft nor pre-release nor tagged
// "latest", or "no stable release found".
std::expected<ForgejoRelease, std::string> choose_stable_release(
    const std::vector<ForgejoRelease>& releases);

// The release with its first asset whose name holds "linux" and "x86_64".
std::expected<ReleaseInfo, std::string> to_release_info(const ForgejoRelease& release);

// The status as "404 Not Found": its code and the reason phrase the HTTP
// library knows for it, or the code alone for a code it does not know.
std::string status_text(long status);

// A release tag read as a semantic version: an optional "v", then
// MAJOR.MINOR.PATCH in decimal without leading zeros, an optional
// "-pre.release" and an optional "+build" (which does not count in a
// comparison).
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
};
std::optional<Version> parse_version(std::string_view tag);
// Semantic-version precedence; a pre-release comes before its release.
std::strong_ordering compare_versions(const Version& a, const Version& b);
// Whether `tag` reads as a version above `than`'s; a tag that does not read
// as one is never newer, and any version is newer than a `than` that does
// not read.
bool is_newer_version(std::string_view tag, std::string_view than);
// The version a release's build claims, which its signature covers: the
// tag, except for the release tagged "latest", which keeps its tag while
// its build changes and names the build's version in its name instead.
std::string_view release_version(const ReleaseInfo& release);

// The newest suitable release of the repository on the chosen train.
std::expected<ReleaseInfo, std::string> fetch_latest(std::string_view repo_url,
                                                     std::string_view token, bool latest_train,
                                                     const UpdateLimits& limits = {});

}  // namespace tessarin::services
