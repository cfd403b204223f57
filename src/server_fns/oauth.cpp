#include "server_fns/oauth.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<std::string> start_oauth_flow(std::string_view provider, std::string_view email,
                                   std::string_view display_name) {
    std::string body;
    models::ObjectWriter(body)
        .field("provider", provider)
        .field("email", email)
        .field("display_name", display_name)
        .end();
    return {endpoint("start_oauth_flow", oauth_module::kNumber), std::move(body)};
}

Call<models::DiscoveredConfig> autodiscover_email(std::string_view email) {
    std::string body;
    models::ObjectWriter(body).field("email", email).end();
    return {endpoint("autodiscover_email", oauth_module::kNumber), std::move(body)};
}

Call<std::optional<models::Account>> check_oauth_result(std::string_view state) {
    std::string body;
    models::ObjectWriter(body).field("state", state).end();
    return {endpoint("check_oauth_result", oauth_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
