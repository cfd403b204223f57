#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "models/discovered_config.h"
#include "services/signin_config.h"

namespace tessarin::services {

// The part behind the last "@", lower-cased; nothing trimmed.
std::string domain_of(std::string_view email);

// The domain as every source is asked for it: one trailing dot dropped, and
// a domain with non-ASCII characters converted to its ASCII form (IDNA2008,
// e.g. "bücher.de" to "xn--bcher-kva.de"); an error naming the domain when
// it cannot be converted.
std::expected<std::string, std::string> lookup_domain(std::string_view domain);

// Letters, digits and hyphens in non-empty labels of at most 63 bytes,
// separated by dots, at most 253 bytes in all: the only domains put into a
// request address or a DNS query.
bool is_dns_host_name(std::string_view domain);

// The IMAP and SMTP settings of an address, from the first source that
// answers: the provider table, the ISP database, the domain's own
// autoconfiguration, its MX records, and last a guess from the domain.
// Fails with "Invalid email address" for an address without "@", and for a
// domain that has no ASCII form. A source whose host names are not DNS host
// names counts as having found nothing.
std::expected<models::DiscoveredConfig, std::string> discover(
    std::string_view email, const DiscoveryOptions& options = signin_config().discovery);

}  // namespace tessarin::services
