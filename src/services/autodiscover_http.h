#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "models/discovered_config.h"
#include "services/signin_config.h"

namespace tessarin::services {

struct Fetched {
    long status = 0;
    std::string body;
};

// One GET of a discovery source: within the time limit, redirects (at most
// 10) only to the allowed protocols, no header of the program's own, the
// body cut off with an error past the size limit. Errors are the HTTP
// client's own description.
std::expected<Fetched, std::string> discovery_get(const std::string& url,
                                                  const DiscoveryOptions& options);

// The ISP database's document for `domain`.
std::expected<models::DiscoveredConfig, std::string> lookup_mozilla_ispdb(
    std::string_view domain, const DiscoveryOptions& options);

// The domain's own documents, in order; the first one that reads wins.
std::expected<models::DiscoveredConfig, std::string> lookup_autoconfig(
    std::string_view domain, const DiscoveryOptions& options);

}  // namespace tessarin::services
