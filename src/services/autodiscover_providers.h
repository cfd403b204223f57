#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "models/discovered_config.h"

namespace tessarin::services {

// One row of the built-in table of large mail providers.
struct KnownProvider {
    std::span<const std::string_view> domains;  // lower case
    std::string_view imap_host;
    std::string_view smtp_host;
    std::string_view auth_method;  // "oauth2" or "password"
    std::optional<std::string_view> oauth_provider;
    std::int32_t imap_port;
    std::int32_t smtp_port;
};

std::span<const KnownProvider> known_providers();

// The configuration of the first row listing `domain` (exact, case-sensitive
// match), both TLS flags on; none for any other domain.
std::optional<models::DiscoveredConfig> lookup_known_provider(std::string_view domain);

// Marks a configuration read from autoconfiguration XML as an OAuth one when
// its servers belong to Google or Microsoft. A configuration that already
// names a provider is returned unchanged.
models::DiscoveredConfig infer_oauth_from_hosts(models::DiscoveredConfig config);

// The Google and Microsoft configurations of the table (used by MX
// recognition).
models::DiscoveredConfig google_config();
models::DiscoveredConfig microsoft_config();

}  // namespace tessarin::services
