#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/discovered_config.h"
#include "services/signin_config.h"

namespace tessarin::services {

// The exchange names of the domain's MX records in answer order (lower
// case, with the trailing dot of a fully qualified name), or none when the
// resolver cannot be set up, the query fails or the time limit runs out.
std::optional<std::vector<std::string>> query_mx(std::string_view domain,
                                                 const DiscoveryOptions& options);

// Google's or Microsoft's configuration when an exchange name belongs to
// one of them ("google", "microsoft" or none).
std::optional<std::string> mx_provider_of(std::string_view exchange);

// The fourth discovery source: the provider of the first MX record that
// belongs to Google or Microsoft, each examined record logged.
std::optional<models::DiscoveredConfig> lookup_mx_provider(std::string_view domain,
                                                           const DiscoveryOptions& options);

}  // namespace tessarin::services
