/*
 * Reads discovered server settings from JSON, using the same server field table as accounts do,
 * followed by the two sign-in fields.
 */
#include "models/discovered_config.h"

#include "models/json_reader.h"
#include "models/server_fields.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, DiscoveredConfig& out) {
    // The server keys are joined to the others in one table, so read_record handles them all in a
    // single pass.
    static constexpr auto fields =
        join_fields(server_fields<&DiscoveredConfig::server>(),
                    std::array{
                        field<&DiscoveredConfig::auth_method>("auth_method"),
                        field<&DiscoveredConfig::oauth_provider>("oauth_provider"),
                    });
    return read_record(reader, out, "DiscoveredConfig", fields);
}

}  // namespace tessarin::models
