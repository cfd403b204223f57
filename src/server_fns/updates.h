#pragma once

// Back-end calls for the manual update check and installation and the update settings.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/update.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::updates_module {

inline constexpr std::string_view kNumber = "17007201001149420864";

}  // namespace tessarin::server_fns::updates_module

namespace tessarin::server_fns {

Call<models::UpdateCheckResult> check_for_updates();
Call<std::string> apply_update();
Call<models::UpdateSettings> get_update_settings();
Call<void> save_update_settings(const models::UpdateSettings& settings);

}  // namespace tessarin::server_fns
