#include "models/discovered_config.h"

#include "models/json_reader.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, DiscoveredConfig& out) {
    static constexpr std::array fields{
        field<&DiscoveredConfig::imap_host>("imap_host"),
        field<&DiscoveredConfig::imap_port>("imap_port"),
        field<&DiscoveredConfig::imap_tls>("imap_tls"),
        field<&DiscoveredConfig::smtp_host>("smtp_host"),
        field<&DiscoveredConfig::smtp_port>("smtp_port"),
        field<&DiscoveredConfig::smtp_tls>("smtp_tls"),
        field<&DiscoveredConfig::auth_method>("auth_method"),
        field<&DiscoveredConfig::oauth_provider>("oauth_provider"),
    };
    return read_record(reader, out, "DiscoveredConfig", fields);
}

}  // namespace tessarin::models
