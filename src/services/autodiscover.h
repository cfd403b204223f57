#pragma once

#include <cstddef>
#include <expected>
#include <optional>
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
// it cannot be converted or is no host name.
std::expected<std::string, std::string> lookup_domain(std::string_view domain);

inline constexpr std::size_t kMaxHostNameBytes = 253;
inline constexpr std::size_t kMaxLabelBytes = 63;

// Why `domain` is no host name (RFC 1123: letters, digits and hyphens in
// labels of 1 to 63 bytes that neither begin nor end with a hyphen,
// separated by dots, at most 253 bytes in all), or none when it is one.
// Only host names are put into a request address, a DNS query or an
// account.
std::optional<std::string> host_name_problem(std::string_view domain);
bool is_dns_host_name(std::string_view domain);

// The IMAP and SMTP settings of an address, from the first source that
// answers: the provider table, the ISP database, the domain's own
// autoconfiguration, its MX records, and last a guess from the domain.
// Fails with "Invalid email address" for an address without "@", and with
// "Invalid email domain" before any source is asked for a domain that is no
// host name (so the guess, too, only ever names host names). A source whose host names are not DNS
// host names counts as having found nothing.
std::expected<models::DiscoveredConfig, std::string> discover(
    std::string_view email, const DiscoveryOptions& options = signin_config().discovery);

}  // namespace tessarin::services
