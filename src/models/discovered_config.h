#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/server_settings.h"

namespace tessarin::models {

class JsonReader;

// Server settings found for an e-mail address.
struct DiscoveredConfig {
    ServerSettings server;
    std::string auth_method;                    // "password" or "oauth2"
    std::optional<std::string> oauth_provider;  // "google" or "microsoft"

    bool operator==(const DiscoveredConfig&) const = default;
};

bool read_value(JsonReader& reader, DiscoveredConfig& out);

}  // namespace tessarin::models
