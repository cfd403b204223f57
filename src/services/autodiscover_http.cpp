/*
 * Looks up a domain's mail settings over HTTP. Both lookups build a URL, fetch it through
 * discovery_get, go on only with a 2xx status and hand the body to parse_autoconfig_xml. The ISPDB
 * lookup makes one attempt and passes its error on, while the autoconfig lookup tries its URL
 * patterns in order and drops each failure in favour of the next.
 */
#include "services/autodiscover_http.h"

#include <curl/curl.h>

#include "net/blocking.h"
#include "services/autodiscover_xml.h"

namespace tessarin::services {

namespace {

struct BodyLimit {
    curl_off_t max;
};

// A non-zero return makes libcurl abort the transfer. This stops a body whose length was not
// announced, which the file size option cannot refuse in advance.
int stop_past_limit(void* data, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/,
                    curl_off_t /*ulnow*/) {
    return dlnow > static_cast<const BodyLimit*>(data)->max ? 1 : 0;
}

// Puts the domain in place of each "{}". For "a.{}/b" and "example.org" it appends "a.", then the
// domain, moves two characters on past the braces and returns after appending the tail "/b".
std::string fill(std::string_view pattern, std::string_view domain) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = pattern.find("{}", pos);
        out += pattern.substr(pos, at == std::string_view::npos ? at : at - pos);
        if (at == std::string_view::npos) return out;
        out += domain;
        pos = at + 2;
    }
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::expected<Fetched, std::string> discovery_get(const std::string& url,
                                                  const DiscoveryOptions& options) {
    net::HttpRequest request;
    request.url = url;
    // The progress callback reads this through a raw pointer, so it must live until the transfer
    // ends.
    BodyLimit limit{static_cast<curl_off_t>(options.max_body_bytes)};
    auto result = net::perform_blocking(request, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.redirect_protocols.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options.http_time_limit.count()));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, limit.max);
        // libcurl calls the progress function only while this option is 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stop_past_limit);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &limit);
    });
    if (!result) return std::unexpected(result.error().description);
    // The progress callback runs at intervals, so a body can finish just past the limit between
    // two calls. The final size decides; a body of exactly the limit passes.
    if (result->body.size() > options.max_body_bytes) {
        return std::unexpected(std::string("response body exceeds the size limit"));
    }
    return Fetched{result->status, std::move(result->body)};
}

std::expected<models::DiscoveredConfig, std::string> lookup_mozilla_ispdb(
    std::string_view domain, const DiscoveryOptions& options) {
    auto fetched = discovery_get(options.ispdb_base + "/" + std::string(domain), options);
    if (!fetched) return std::unexpected(fetched.error());
    if (!success(fetched->status)) return std::unexpected(std::string("ISPDB lookup failed"));
    return parse_autoconfig_xml(fetched->body);
}

std::expected<models::DiscoveredConfig, std::string> lookup_autoconfig(
    std::string_view domain, const DiscoveryOptions& options) {
    for (const std::string& pattern : options.autoconfig_urls) {
        auto fetched = discovery_get(fill(pattern, domain), options);
        if (!fetched || !success(fetched->status)) continue;
        if (auto config = parse_autoconfig_xml(fetched->body)) return config;
    }
    return std::unexpected(std::string("Autoconfig lookup failed"));
}

}  // namespace tessarin::services
