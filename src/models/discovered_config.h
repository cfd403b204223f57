#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin::models {

class JsonReader;

// Server settings found for an e-mail address.
struct DiscoveredConfig {
    std::string imap_host;
    std::int32_t imap_port = 0;
    bool imap_tls = false;
    std::string smtp_host;
    std::int32_t smtp_port = 0;
    bool smtp_tls = false;
    std::string auth_method;                    // "password" or "oauth2"
    std::optional<std::string> oauth_provider;  // "google" or "microsoft"

    bool operator==(const DiscoveredConfig&) const = default;
};

bool read_value(JsonReader& reader, DiscoveredConfig& out);

}  // namespace tessarin::models
