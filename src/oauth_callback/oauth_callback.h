#pragma once

#include <string>
#include <string_view>

#include "oauth_callback/callback_params.h"
#include "services/signin_config.h"

namespace tessarin::oauth_callback {

// The self-contained result page; `message` is escaped here, icon and colour
// are fixed texts of the caller.
std::string result_page(std::string_view icon, std::string_view color, std::string_view message);

// Handles one decoded redirect: completes the sign-in when a code came back
// and no error, records the outcome under the state, logs, and yields the
// result page (always sent with status 200).
std::string oauth_callback(const CallbackParams& params,
                           const services::SigninConfig& config = services::signin_config());

}  // namespace tessarin::oauth_callback
