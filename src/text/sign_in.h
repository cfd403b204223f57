#pragma once

#include <string_view>

namespace tessarin::text {

// The back-end module of sign-in and discovery, and the two of its functions
// that run beside the sign-in maps, on the local listener: the window's
// calls go to the back end, which forwards these two there.
inline constexpr std::string_view kOAuthModuleNumber = "1024594664389460135";
inline constexpr std::string_view kStartOAuthFlowPath = "/api/start_oauth_flow1024594664389460135";
inline constexpr std::string_view kCheckOAuthResultPath =
    "/api/check_oauth_result1024594664389460135";
static_assert(kStartOAuthFlowPath.ends_with(kOAuthModuleNumber) &&
              kCheckOAuthResultPath.ends_with(kOAuthModuleNumber));

// The marker of the program's own calls, which any local process can send.
inline constexpr std::string_view kRequestClient = "tessarin-desktop";

// The header that carries the secret the process makes at each start, known
// only to its own window (and passed on by the back end that forwards the
// two calls); the listener answers them only with it.
inline constexpr std::string_view kSignInSecretHeader = "X-Sign-In-Secret";

// Equality of two secrets in a time that does not depend on where they
// first differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tessarin::text
