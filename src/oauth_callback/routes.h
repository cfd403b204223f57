#pragma once

#include <string>
#include <string_view>

#include "models/account.h"

namespace httplib {
class Server;
}

namespace tessarin::oauth_callback {

// The two back-end functions of the sign-in that must run beside the
// sign-in maps, in the listener's process. A back end that runs apart
// forwards them here.
inline constexpr const char* kStartOAuthFlowPath = "/api/start_oauth_flow1024594664389460135";
inline constexpr const char* kCheckOAuthResultPath = "/api/check_oauth_result1024594664389460135";

// Registers GET /oauth/callback and POST for the two paths above. Must come
// before any catch-all POST route of the server.
void register_routes(httplib::Server& server);

// A back-end answer of the two functions, as status, content type and body.
struct BackendAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
};

BackendAnswer answer_start_oauth_flow(std::string_view body);
BackendAnswer answer_check_oauth_result(std::string_view body);

// The JSON object of an Account, keys in field order.
std::string account_json(const models::Account& account);

}  // namespace tessarin::oauth_callback
