/*
 * Builds the update requests. The three calls without arguments send an empty body, not an empty
 * JSON object; only saving the settings writes JSON.
 */
#include "server_fns/updates.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<models::UpdateCheckResult> check_for_updates() {
    return {endpoint("check_for_updates", updates_module::kNumber), std::string()};
}

Call<std::string> apply_update() {
    return {endpoint("apply_update", updates_module::kNumber), std::string()};
}

Call<models::UpdateSettings> get_update_settings() {
    return {endpoint("get_update_settings", updates_module::kNumber), std::string()};
}

// The settings object is nested under the settings key instead of being the body itself.
Call<void> save_update_settings(const models::UpdateSettings& settings) {
    std::string body;
    models::ObjectWriter(body).field("settings", settings).end();
    return {endpoint("save_update_settings", updates_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
