#pragma once

#include <string>

namespace tessarin::server_fns {

// Fixes the base of every back-end call. Only the first non-empty URL is
// taken; later calls change nothing. Returns whether this call fixed it.
bool set_server_url(std::string url);

// The fixed URL; while none is fixed, an address that reaches no server.
std::string server_url();

// "http://{host}:{port}" from TESSARIN_SERVER_HOST and TESSARIN_SERVER_PORT,
// each defaulting (127.0.0.1, 8080) when unset or not valid UTF-8. A
// variable that is set but empty is used as it is.
std::string server_url_from_environment();

// At the launch of the interface.
inline void fix_server_url_from_environment() { set_server_url(server_url_from_environment()); }

}  // namespace tessarin::server_fns
