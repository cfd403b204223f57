#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/server_settings.h"

namespace tessarin::models {

class JsonReader;
class CborWriter;

// An account as the back end reports it; it never carries a secret.
struct Account {
    std::string id;
    std::string name;
    std::string email;
    ServerSettings server;
    std::string username;
    std::string auth_method;                    // "password" or "oauth2"
    std::optional<std::string> oauth_provider;  // "google" or "microsoft"
    std::string created_at;
    std::string updated_at;

    bool operator==(const Account&) const = default;
};

// What the interface sends to create, change or test an account.
struct NewAccount {
    std::string name;
    std::string email;
    ServerSettings server;
    std::string username;
    std::string password;
    std::string auth_method;
    std::optional<std::string> oauth_provider;
    std::optional<std::string> oauth_refresh_token;

    bool operator==(const NewAccount&) const = default;
};

// JSON object or array form; see models/json_reader.h for read_json<T>.
bool read_value(JsonReader& reader, Account& out);

// Compact JSON object with all 13 keys in field order.
void write_json(std::string& out, const NewAccount& account);

// CBOR map of 14 pairs in field order, as the server-data hand-over needs it.
void write_cbor(CborWriter& writer, const Account& account);

}  // namespace tessarin::models
