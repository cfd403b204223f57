#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/discovered_config.h"

namespace tessarin::services {

// The reader of mail autoconfiguration documents. It is a plain, exact text
// search, not an XML parser: nothing is expanded, fetched or resolved
// (entities, DTDs, includes stay the bytes they are), and every search runs
// in time linear in the document.

// The text of the first element named `tag` whose opening tag holds
// type="<kind>", from its opening tag through its closing tag.
std::optional<std::string_view> extract_section(std::string_view xml, std::string_view tag,
                                                std::string_view kind);

// The content of the first <tag>...</tag> (no attributes), trimmed of white
// space; none when absent or empty.
std::optional<std::string_view> extract_tag(std::string_view text, std::string_view tag);

// Host and port of the first IMAP and the first SMTP server (ports default
// to 993 and 587), TLS on, "password"; "Incomplete autoconfig data" unless
// both hosts were found; "Invalid host name in autoconfig data" unless both
// are DNS host names.
std::expected<models::DiscoveredConfig, std::string> parse_autoconfig_xml(std::string_view xml);

// A signed 32-bit decimal: one optional sign, then digits only.
std::optional<std::int32_t> read_port(std::string_view text);

}  // namespace tessarin::services
