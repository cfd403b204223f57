#pragma once

#include <string>

#include "oauth_callback/callback_params.h"

namespace tessarin::oauth_callback {

// Completes a sign-in for the redirect's state and answers the browser with
// an HTML page (always sent with status 200).
std::string oauth_callback(const CallbackParams& params);

}  // namespace tessarin::oauth_callback
