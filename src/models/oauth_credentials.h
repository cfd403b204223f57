#pragma once

#include <string>

namespace tessarin::models {

class JsonReader;

// The OAuth client registrations that the settings page loads and saves.
struct OAuthCredentials {
    std::string google_client_id;
    std::string google_client_secret;
    std::string microsoft_client_id;
    std::string microsoft_client_secret;

    bool operator==(const OAuthCredentials&) const = default;
};

bool read_value(JsonReader& reader, OAuthCredentials& out);
void write_json(std::string& out, const OAuthCredentials& credentials);

}  // namespace tessarin::models
