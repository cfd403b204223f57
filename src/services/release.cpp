/*
 * Finds the newest suitable release of a Forgejo repository and reduces it to what an updater
 * needs: version texts, download address and signature address. fetch_latest drives the lookup: it
 * derives the API address, builds an UpdateClient, fetches the JSON, decodes it, picks a release
 * and converts it with to_release_info. The client keeps the token header and the origin it
 * belongs to, and headers_for attaches the token only to requests for that origin. The version
 * functions stand apart from the lookup and work on tag texts alone. Failures travel as error
 * texts in std::expected.
 */
#include "services/release.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <tuple>

#include "models/json_reader.h"
#include "net/blocking.h"

// Exported by Debian's compiled cpp-httplib, whose header leaves out the
// declarations of its internals.
namespace httplib::detail {
const char* status_message(int status);
}

namespace tessarin::services {

namespace {

using models::FieldSpec;
using models::JsonReader;

// Decodes the code point that ends at `end` (exclusive) of valid UTF-8;
// returns its length, 0 when the bytes there are not a whole sequence.
std::size_t last_code_point(std::string_view s, std::size_t end, char32_t& cp) {
    // Needs `end` > 0. Steps back over continuation bytes, at most four bytes in all, until it
    // meets a byte that can begin a sequence.
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) != 0x80) break;
    }
    auto lead = static_cast<unsigned char>(s[start]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The length the lead byte announces must reach exactly to `end`; a stray continuation byte or
    // a truncated sequence gives 0.
    if (len == 0 || start + len != end) return 0;
    // The shift leaves the payload bits of the lead byte. For E3 80 80 the length is 3, the mask
    // 0x0F and the start value 3; two rounds of six more bits give 0x3000.
    cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[start + k]) & 0x3F);
    return len;
}

// The forward counterpart of last_code_point, with `begin` inside the text. It also checks each
// continuation byte, so malformed input gives 0 and ends the trimming.
std::size_t first_code_point(std::string_view s, std::size_t begin, char32_t& cp) {
    auto lead = static_cast<unsigned char>(s[begin]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len == 0 || begin + len > s.size()) return 0;
    cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[begin + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Returns a view into `s`, so the text behind it must outlive the result. A malformed sequence
// counts as content and stays.
std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        std::size_t len = first_code_point(s, begin, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    // Stopping at `begin` keeps the two loops from crossing; a text of blanks only becomes empty.
    while (end > begin) {
        char32_t cp = 0;
        std::size_t len = last_code_point(s, end, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        end -= len;
    }
    return s.substr(begin, end - begin);
}

// The same field description as models::field makes, but with `required` cleared, for keys a
// release may lack.
template <auto Member>
constexpr auto defaulted(std::string_view name) {
    auto spec = models::field<Member>(name);
    spec.required = false;
    return spec;
}

}  // namespace

// Found by argument-dependent lookup from the list reader of json_reader.h.
bool read_value(models::JsonReader& reader, ForgejoAsset& out) {
    // Both fields stay required: an asset without a name could not be matched, and one without an
    // address could not be downloaded.
    static constexpr std::array fields{
        models::field<&ForgejoAsset::name>("name"),
        models::field<&ForgejoAsset::browser_download_url>("browser_download_url"),
    };
    return models::read_record(reader, out, "ForgejoAsset", fields);
}

// Only the tag is required. The assets are read through the overload for ForgejoAsset above.
bool read_value(models::JsonReader& reader, ForgejoRelease& out) {
    static constexpr std::array fields{
        models::field<&ForgejoRelease::tag_name>("tag_name"),
        defaulted<&ForgejoRelease::name>("name"),
        defaulted<&ForgejoRelease::body>("body"),
        defaulted<&ForgejoRelease::published_at>("published_at"),
        defaulted<&ForgejoRelease::prerelease>("prerelease"),
        defaulted<&ForgejoRelease::draft>("draft"),
        defaulted<&ForgejoRelease::assets>("assets"),
    };
    return models::read_record(reader, out, "ForgejoRelease", fields);
}

std::expected<std::string, std::string> repo_api_base(std::string_view repo_url) {
    std::string_view url = trim_unicode(repo_url);
    while (url.ends_with('/')) url.remove_suffix(1);
    auto sep = url.find("://");
    if (sep == std::string_view::npos) {
        return std::unexpected(fmt::format("invalid repo URL (missing scheme): {}", repo_url));
    }
    std::string_view scheme = url.substr(0, sep);
    std::string_view rest = url.substr(sep + 3);
    // Trailing slashes are gone by now, so "host/owner/" fails here or at the next slash as
    // incomplete instead of passing with an empty repository name.
    auto first = rest.find('/');
    if (first == std::string_view::npos) return std::unexpected("invalid repo URL (no owner)");
    std::string_view host = rest.substr(0, first);
    auto second = rest.find('/', first + 1);
    if (second == std::string_view::npos) return std::unexpected("invalid repo URL (no repo)");
    std::string_view owner = rest.substr(first + 1, second - first - 1);
    std::string_view repo = rest.substr(second + 1);
    return fmt::format("{}://{}/api/v1/repos/{}/{}", scheme, host, owner, repo);
}

// Reduces a URL to lower-case scheme, host and port for comparison. Empty means that it could not
// be parsed, so an empty result must not be taken as equal to another.
std::string url_origin(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return {};
    std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    auto part = [&](CURLUPart which, unsigned flags) -> std::string {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return {};
        // libcurl allocates the text; it is copied and then released with curl_free.
        std::string out(value);
        curl_free(value);
        return out;
    };
    std::string scheme = part(CURLUPART_SCHEME, 0);
    std::string host = part(CURLUPART_HOST, 0);
    // The flag fills in the scheme's usual port, so an https address with ":443" and one without a
    // port give the same origin.
    std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    std::string origin = fmt::format("{}://{}:{}", scheme, host, port);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return origin;
}

// An empty token is allowed and gives a client without authorization. A repository address that
// cannot be parsed is no error here, but leaves the origin empty, and then the token is never
// attached.
std::expected<UpdateClient, std::string> build_client(std::string_view token,
                                                      std::string_view repo_url) {
    UpdateClient client;
    if (!token.empty()) {
        std::string value = fmt::format("token {}", token);
        for (unsigned char c : value) {
            // A line break in the token would end the header and start another, so control
            // characters are refused. Tab is allowed, and so are bytes above 127.
            if ((c < 32 && c != '\t') || c == 127) {
                return std::unexpected("invalid token header: failed to parse header value");
            }
        }
        client.authorization_ = std::move(value);
    }
    client.origin_ = url_origin(trim_unicode(repo_url));
    return client;
}

// Called for the first address of a request only; what happens to the header on redirects is set
// in `get`.
net::Headers UpdateClient::headers_for(std::string_view url) const {
    net::Headers headers{{"user-agent", std::string(kUpdateUserAgent)}};
    // A download may live on another host (a CDN, a mirror); the token is
    // the release server's and goes nowhere else.
    if (!authorization_.empty() && !origin_.empty() && url_origin(url) == origin_) {
        headers.emplace_back("authorization", authorization_);
    }
    return headers;
}

namespace {

// Shared between `get` and the progress callback during one transfer. A limit of 0 means no bound.
struct SizeGuard {
    curl_off_t limit = 0;
    bool exceeded = false;
};

// libcurl calls this repeatedly during a transfer; `now` is the number of bytes downloaded so far.
int on_progress(void* data, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* guard = static_cast<SizeGuard*>(data);
    if (guard->limit > 0 && now > guard->limit) {
        // The non-zero return makes libcurl abort with a general "aborted by callback" error, so
        // the flag records the reason for `get`.
        guard->exceeded = true;
        return 1;
    }
    return 0;
}

}  // namespace

net::HttpResult UpdateClient::get(const std::string& url, std::chrono::milliseconds timeout,
                                  std::uint64_t limit_bytes) const {
    net::HttpRequest request;
    request.url = url;
    request.headers = headers_for(url);
    // Lives on the stack and is handed to libcurl by address, so it has to outlast the transfer.
    SizeGuard guard{static_cast<curl_off_t>(limit_bytes), false};
    auto result = net::perform_blocking(request, [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        // Both lists are needed: the first covers the address itself, the second the targets of
        // redirects.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // The authorization header stays behind when a redirect leaves the
        // host (libcurl's default, stated so that it stays).
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        if (guard.limit > 0) {
            // This stops a transfer whose announced size is too large. The progress callback
            // covers answers that do not announce their size.
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, guard.limit);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &guard);
            // Without this libcurl never calls the progress callback.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    });
    if (!result && (guard.exceeded ||
                    result.error().description.find("Maximum file size") != std::string::npos)) {
        // Both ways of hitting the limit get one kind and one text, since fetch_latest recognises
        // the case by comparing with kTooLarge.
        result.error().kind = net::TransportFailure::Body;
        result.error().description = std::string(kTooLarge);
    }
    // Last check on the body as received, in case it ended before the callback saw it pass the
    // limit. With a limit set, no caller gets a longer body.
    if (result && guard.limit > 0 && result->body.size() > limit_bytes) {
        return std::unexpected(
            net::TransportError{net::TransportFailure::Body, std::string(kTooLarge)});
    }
    return result;
}

std::string status_text(long status) {
    // The library answers "Internal Server Error" for a code it does not
    // know; only 500 itself is entitled to that phrase.
    const char* reason = status >= 100 && status <= 999
                             ? httplib::detail::status_message(static_cast<int>(status))
                             : nullptr;
    if (reason == nullptr || *reason == '\0' ||
        (status != 500 && std::string_view(reason) == "Internal Server Error")) {
        // An unknown code is shown bare: 404 reads "404 Not Found", 799 just "799".
        return fmt::format("{}", status);
    }
    return fmt::format("{} {}", status, reason);
}

namespace {

// A decimal without leading zeros that fits 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
    // "0" is accepted, "" and "01" are not.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // An overflow sets `ec`; leftover characters leave `end` short of the text, as in "12a". Signs
    // fail too, because from_chars takes none for unsigned types.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
}

bool identifier_char(char c) {
    // Explicit ASCII ranges keep the answer independent of the locale.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    // The empty text is not a number; std::all_of alone would say yes.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dot-separated non-empty identifiers of letters, digits and hyphens.
std::optional<std::vector<std::string>> read_identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        auto dot = s.find('.', pos);
        std::string_view id = s.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        // Empty parts fail, which rules out "", "a..b" and a dot at either end.
        if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
        // With `numeric_rule`, "rc.01" is refused, and so is a number beyond 64 bits.
        // compare_versions relies on this when it reads such parts without checking.
        if (numeric_rule && all_digits(id) && !read_number(id)) return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        pos = dot + 1;
    }
}

}  // namespace

// Takes a semantic version with an optional leading "v". Parts are cut off from the right, and one
// malformed part rejects the whole tag.
std::optional<Version> parse_version(std::string_view tag) {
    std::string_view s = tag;
    if (s.starts_with('v')) s.remove_prefix(1);
    // Build data goes first because it may contain hyphens: in "1.2.3+a-b" the hyphen starts no
    // pre-release. It is checked, then dropped, so it plays no part in comparisons.
    if (auto plus = s.find('+'); plus != std::string_view::npos) {
        if (!read_identifiers(s.substr(plus + 1), false)) return std::nullopt;
        s = s.substr(0, plus);
    }
    Version v;
    // Splits at the first hyphen only, so "1.0.0-rc-1" has the single pre-release part "rc-1".
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        auto pre = read_identifiers(s.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.prerelease = std::move(*pre);
        s = s.substr(0, dash);
    }
    auto first = s.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = s.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = read_number(s.substr(0, first));
    auto minor = read_number(s.substr(first + 1, second - first - 1));
    auto patch = read_number(s.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Expects versions as parse_version makes them. The three numbers decide first, pre-release parts
// only break a tie.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // The version without a pre-release ranks higher: for 1.0.0 against 1.0.0-rc.1 this
        // compares true with false, which is greater.
        return a.prerelease.empty() <=> b.prerelease.empty();
    }
    for (std::size_t k = 0; k < a.prerelease.size() && k < b.prerelease.size(); ++k) {
        const std::string& x = a.prerelease[k];
        const std::string& y = b.prerelease[k];
        const bool xn = all_digits(x);
        const bool yn = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (xn && yn) {
            // Compared as numbers, so rc.10 comes after rc.9; as texts it would come before.
            c = *read_number(x) <=> *read_number(y);
        } else if (xn != yn) {
            // Numeric identifiers come before alphanumeric ones.
            c = yn <=> xn;
        } else {
            c = x <=> y;
        }
        if (c != 0) return c;
    }
    // All shared parts are equal, so the longer list ranks higher: rc.1 comes after rc.
    return a.prerelease.size() <=> b.prerelease.size();
}

// A tag that cannot be read is never newer, while any readable tag is newer than an unreadable
// `than`. Equal versions give false.
bool is_newer_version(std::string_view tag, std::string_view than) {
    auto candidate = parse_version(tag);
    if (!candidate) return false;
    auto base = parse_version(than);
    if (!base) return true;
    return compare_versions(*candidate, *base) > 0;
}

// The tag "latest" names no version, so the release's name stands in for it. The view points into
// `release` and must not outlive it.
std::string_view release_version(const ReleaseInfo& release) {
    return release.tag == "latest" ? std::string_view(release.name) : std::string_view(release.tag);
}

namespace {

template <class T>
std::expected<T, std::string> decode(std::string_view json) {
    JsonReader reader(json);
    T value{};
    // Text left over after the value is an error too, so a valid object followed by more data is
    // refused.
    if (!read_value(reader, value) || !reader.end()) {
        return std::unexpected(
            fmt::format("error decoding response body: {}", reader.error().text()));
    }
    return value;
}

}  // namespace

std::expected<ForgejoRelease, std::string> parse_release(std::string_view json) {
    return decode<ForgejoRelease>(json);
}

std::expected<std::vector<ForgejoRelease>, std::string> parse_release_list(std::string_view json) {
    return decode<std::vector<ForgejoRelease>>(json);
}

std::expected<ForgejoRelease, std::string> choose_stable_release(
    const std::vector<ForgejoRelease>& releases) {
    // Takes the first match in the order given and compares no versions, so the caller's list has
    // to come newest first.
    for (const auto& release : releases) {
        if (!release.draft && !release.prerelease && release.tag_name != "latest") return release;
    }
    return std::unexpected("no stable release found");
}

std::expected<ReleaseInfo, std::string> to_release_info(const ForgejoRelease& release) {
    auto asset = std::find_if(release.assets.begin(), release.assets.end(), [](const auto& a) {
        return a.name.find("linux") != std::string::npos &&
               a.name.find("x86_64") != std::string::npos;
    });
    if (asset == release.assets.end()) {
        return std::unexpected(
            fmt::format("release {} has no linux-x86_64 asset attached", release.tag_name));
    }
    ReleaseInfo info{.tag = release.tag_name,
                     .name = release.name,
                     .body = release.body,
                     .published_at = release.published_at,
                     .asset_name = asset->name,
                     .download_url = asset->browser_download_url,
                     .signature_url = {}};
    // The signature is the asset named exactly like the chosen one plus ".sig". Without it
    // `signature_url` stays empty and the conversion still succeeds, whereas a missing download is
    // an error.
    const std::string sig_name = asset->name + ".sig";
    for (const auto& a : release.assets) {
        if (a.name == sig_name) {
            info.signature_url = a.browser_download_url;
            break;
        }
    }
    return info;
}

// `latest_train` selects the release tagged "latest"; otherwise the first stable one of the list
// is taken. Bad addresses and tokens fail before anything is sent.
std::expected<ReleaseInfo, std::string> fetch_latest(std::string_view repo_url,
                                                     std::string_view token, bool latest_train,
                                                     const UpdateLimits& limits) {
    auto base = repo_api_base(repo_url);
    if (!base) return std::unexpected(base.error());
    auto client = build_client(token, repo_url);
    if (!client) return std::unexpected(client.error());

    // The two addresses answer with different shapes, one object or an array, so the decoding
    // below has to branch the same way. The list asks for 20 entries; a stable release further
    // back is not found.
    const std::string url =
        latest_train ? *base + "/releases/tags/latest" : *base + "/releases?limit=20";
    // The same bound as a download: release lists are small, a server that
    // sends without end is not.
    auto answer = client->get(url, limits.lookup_timeout, limits.max_download_bytes);
    if (!answer) {
        // The division by 1000.0 keeps fractions: a count of 1500 reads "1.5 s".
        if (answer.error().kind == net::TransportFailure::Timeout) {
            return std::unexpected(fmt::format("release lookup timed out after {} s",
                                               limits.lookup_timeout.count() / 1000.0));
        }
        if (answer.error().description == UpdateClient::kTooLarge) {
            return std::unexpected(
                fmt::format("release lookup answer exceeds {} bytes", limits.max_download_bytes));
        }
        return std::unexpected(answer.error().description);
    }
    // Redirects have been followed by now, so anything outside 2xx is a failure, and its body is
    // not decoded.
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected(fmt::format("{} returned {}", url, status_text(answer->status)));
    }
    ForgejoRelease chosen;
    if (latest_train) {
        auto release = parse_release(answer->body);
        if (!release) return std::unexpected(release.error());
        chosen = std::move(*release);
    } else {
        auto releases = parse_release_list(answer->body);
        if (!releases) return std::unexpected(releases.error());
        auto stable = choose_stable_release(*releases);
        if (!stable) return std::unexpected(stable.error());
        chosen = std::move(*stable);
    }
    // A release that was found can still fail here when it has no matching asset.
    return to_release_info(chosen);
}

}  // namespace tessarin::services
