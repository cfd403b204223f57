#include "oauth_callback/oauth_callback.h"

namespace tessarin::oauth_callback {

std::string oauth_callback(const CallbackParams& /*params*/) {
    // Sign-in completion is not built yet: tell the browser so instead of
    // pretending the account was added.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tessarin</title></head>"
           "<body><h1>Sign-in not completed</h1>"
           "<p>This build of Tessarin cannot complete OAuth sign-ins yet. You can close this "
           "window."
           "</p></body></html>";
}

}  // namespace tessarin::oauth_callback
