#pragma once

// Back-end calls for the settings the back end keeps: split-pane mode, OAuth client
// credentials.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/oauth_credentials.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::app_settings_module {

inline constexpr std::string_view kNumber = "15711222786688919030";

}  // namespace tessarin::server_fns::app_settings_module

namespace tessarin::server_fns {

Call<std::string> get_split_pane_mode();
Call<void> set_split_pane_mode(std::string_view mode);
Call<models::OAuthCredentials> get_oauth_credentials();
Call<void> save_oauth_credentials(const models::OAuthCredentials& creds);

}  // namespace tessarin::server_fns
