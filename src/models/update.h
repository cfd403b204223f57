#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin::models {

class JsonReader;

// The settings of the periodic self-update.
struct UpdateSettings {
    bool enabled = false;
    bool auto_apply = false;
    std::string base_url;
    std::string train;  // "release" or "latest"
    std::string token;  // may be empty
    std::int32_t check_interval_hours = 0;
    std::optional<std::string> last_checked_at;

    bool operator==(const UpdateSettings&) const = default;
};

// The outcome of an update check that the back end made on request.
struct UpdateCheckResult {
    std::string current_version;
    std::string latest_version;
    std::string latest_name;
    std::string published_at;
    std::string release_notes;
    std::string asset_name;
    bool has_update = false;
    std::string checked_at;

    bool operator==(const UpdateCheckResult&) const = default;
};

bool read_value(JsonReader& reader, UpdateSettings& out);
bool read_value(JsonReader& reader, UpdateCheckResult& out);
void write_json(std::string& out, const UpdateSettings& settings);

}  // namespace tessarin::models
