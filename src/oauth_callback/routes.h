#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/account.h"
#include "text/sign_in.h"

namespace httplib {
class Server;
}

namespace tessarin::oauth_callback {

// The two back-end functions of the sign-in that must run beside the
// sign-in maps, in the listener's process. A back end that runs apart
// forwards them here.
inline constexpr std::string_view kStartOAuthFlowPath = text::kStartOAuthFlowPath;
inline constexpr std::string_view kCheckOAuthResultPath = text::kCheckOAuthResultPath;

// Registers GET /oauth/callback and POST for the two paths above, which
// answer only calls that carry `secret` (see refuse_foreign_call). Must come
// before any catch-all POST route of the server.
void register_routes(httplib::Server& server, std::string secret);

// A back-end answer of the two functions, as status, content type and body.
struct BackendAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
};

// The request headers that tell the program's own calls from others.
struct CallHeaders {
    std::string request_client;  // X-Request-Client
    std::string content_type;
    std::string sign_in_secret;  // X-Sign-In-Secret
};

// The refusal of a call that is not the program's own: it must carry the
// request marker, a JSON body and the secret this process made at its start
// (`secret`; an empty one admits nothing). The marker and the type keep web
// pages out, whose cross-origin requests can send neither; the secret keeps
// out the other local processes, which can send anything but do not know
// it.
std::optional<BackendAnswer> refuse_foreign_call(const CallHeaders& headers,
                                                 std::string_view secret);

// The two functions' answers; names and addresses longer than any real one
// are refused.
BackendAnswer answer_start_oauth_flow(std::string_view body);
BackendAnswer answer_check_oauth_result(std::string_view body);

// The JSON object of an Account, keys in field order.
std::string account_json(const models::Account& account);

}  // namespace tessarin::oauth_callback
