#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "models/discovered_config.h"
#include "services/signin_config.h"

namespace tessarin::services {

// The part behind the last "@", lower-cased; nothing trimmed.
std::string domain_of(std::string_view email);

// Letters, digits and hyphens in non-empty labels of at most 63 bytes,
// separated by dots, at most 253 bytes in all: the only domains put into a
// request address or a DNS query.
bool is_dns_host_name(std::string_view domain);

// The IMAP and SMTP settings of an address, from the first source that
// answers: the provider table, the ISP database, the domain's own
// autoconfiguration, its MX records, and last a guess from the domain.
// Fails only with "Invalid email address" for an address without "@".
std::expected<models::DiscoveredConfig, std::string> discover(
    std::string_view email, const DiscoveryOptions& options = signin_config().discovery);

}  // namespace tessarin::services
