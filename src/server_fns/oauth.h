#pragma once

// Back-end calls for sign-in and server discovery.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/account.h"
#include "models/discovered_config.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::oauth_module {

inline constexpr std::string_view kNumber = "1024594664389460135";

}  // namespace tessarin::server_fns::oauth_module

namespace tessarin::server_fns {

// The secret that this process's listener requires of the two sign-in
// calls, set once at start-up before any call; start_oauth_flow and
// check_oauth_result send it, no other call does.
void set_sign_in_secret(std::string secret);
const std::string& sign_in_secret();

Call<std::string> start_oauth_flow(std::string_view provider, std::string_view email,
                                   std::string_view display_name);
Call<models::DiscoveredConfig> autodiscover_email(std::string_view email);
Call<std::optional<models::Account>> check_oauth_result(std::string_view state);

}  // namespace tessarin::server_fns
