#include "services/release.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "models/json_reader.h"
#include "net/blocking.h"

namespace tessarin::services {

namespace {

using models::FieldSpec;
using models::JsonReader;

// Decodes the code point that ends at `end` (exclusive) of valid UTF-8;
// returns its length, 0 when the bytes there are not a whole sequence.
std::size_t last_code_point(std::string_view s, std::size_t end, char32_t& cp) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) != 0x80) break;
    }
    auto lead = static_cast<unsigned char>(s[start]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (len == 0 || start + len != end) return 0;
    cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[start + k]) & 0x3F);
    return len;
}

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

std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        std::size_t len = first_code_point(s, begin, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        char32_t cp = 0;
        std::size_t len = last_code_point(s, end, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        end -= len;
    }
    return s.substr(begin, end - begin);
}

template <auto Member>
constexpr auto defaulted(std::string_view name) {
    auto spec = models::field<Member>(name);
    spec.required = false;
    return spec;
}

}  // namespace

// Found by argument-dependent lookup from the list reader of json_reader.h.
bool read_value(models::JsonReader& reader, ForgejoAsset& out) {
    static constexpr std::array fields{
        models::field<&ForgejoAsset::name>("name"),
        models::field<&ForgejoAsset::browser_download_url>("browser_download_url"),
    };
    return models::read_record(reader, out, "ForgejoAsset", fields);
}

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
    auto first = rest.find('/');
    if (first == std::string_view::npos) return std::unexpected("invalid repo URL (no owner)");
    std::string_view host = rest.substr(0, first);
    auto second = rest.find('/', first + 1);
    if (second == std::string_view::npos) return std::unexpected("invalid repo URL (no repo)");
    std::string_view owner = rest.substr(first + 1, second - first - 1);
    std::string_view repo = rest.substr(second + 1);
    return fmt::format("{}://{}/api/v1/repos/{}/{}", scheme, host, owner, repo);
}

std::string url_origin(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return {};
    std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    auto part = [&](CURLUPart which, unsigned flags) -> std::string {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK) return {};
        std::string out(value);
        curl_free(value);
        return out;
    };
    std::string scheme = part(CURLUPART_SCHEME, 0);
    std::string host = part(CURLUPART_HOST, 0);
    std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    std::string origin = fmt::format("{}://{}:{}", scheme, host, port);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return origin;
}

std::expected<UpdateClient, std::string> build_client(std::string_view token,
                                                      std::string_view repo_url) {
    UpdateClient client;
    if (!token.empty()) {
        std::string value = fmt::format("token {}", token);
        for (unsigned char c : value) {
            if ((c < 32 && c != '\t') || c == 127) {
                return std::unexpected("invalid token header: failed to parse header value");
            }
        }
        client.authorization_ = std::move(value);
    }
    client.origin_ = url_origin(trim_unicode(repo_url));
    return client;
}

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

struct SizeGuard {
    curl_off_t limit = 0;
    bool exceeded = false;
};

int on_progress(void* data, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* guard = static_cast<SizeGuard*>(data);
    if (guard->limit > 0 && now > guard->limit) {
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
    SizeGuard guard{static_cast<curl_off_t>(limit_bytes), false};
    auto result = net::perform_blocking(request, [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // The authorization header stays behind when a redirect leaves the
        // host (libcurl's default, stated so that it stays).
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        if (guard.limit > 0) {
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, guard.limit);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &guard);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
    });
    if (!result && (guard.exceeded ||
                    result.error().description.find("Maximum file size") != std::string::npos)) {
        result.error().kind = net::TransportFailure::Body;
        result.error().description = std::string(kTooLarge);
    }
    if (result && guard.limit > 0 && result->body.size() > limit_bytes) {
        return std::unexpected(
            net::TransportError{net::TransportFailure::Body, std::string(kTooLarge)});
    }
    return result;
}

std::string status_text(long status) {
    static constexpr std::pair<long, const char*> kReasons[] = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, reason] : kReasons) {
        if (code == status) return fmt::format("{} {}", code, reason);
    }
    return fmt::format("{}", status);
}

namespace {

template <class T>
std::expected<T, std::string> decode(std::string_view json) {
    JsonReader reader(json);
    T value{};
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
    const std::string sig_name = asset->name + ".sig";
    for (const auto& a : release.assets) {
        if (a.name == sig_name) {
            info.signature_url = a.browser_download_url;
            break;
        }
    }
    return info;
}

std::expected<ReleaseInfo, std::string> fetch_latest(std::string_view repo_url,
                                                     std::string_view token, bool latest_train,
                                                     const UpdateLimits& limits) {
    auto base = repo_api_base(repo_url);
    if (!base) return std::unexpected(base.error());
    auto client = build_client(token, repo_url);
    if (!client) return std::unexpected(client.error());

    const std::string url =
        latest_train ? *base + "/releases/tags/latest" : *base + "/releases?limit=20";
    // The same bound as a download: release lists are small, a server that
    // sends without end is not.
    auto answer = client->get(url, limits.lookup_timeout, limits.max_download_bytes);
    if (!answer) {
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
    return to_release_info(chosen);
}

}  // namespace tessarin::services
