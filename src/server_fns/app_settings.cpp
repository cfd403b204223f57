/*
 * Prepares the calls that read and store the split-pane mode and the OAuth credentials. The
 * getters pass an empty body, the setters a JSON object with one field.
 */
#include "server_fns/app_settings.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<std::string> get_split_pane_mode() {
    return {endpoint("get_split_pane_mode", app_settings_module::kNumber), std::string()};
}

// The text of mode is written into body here, so the view need not live until the Call is awaited.
Call<void> set_split_pane_mode(std::string_view mode) {
    std::string body;
    models::ObjectWriter(body).field("mode", mode).end();
    return {endpoint("set_split_pane_mode", app_settings_module::kNumber), std::move(body)};
}

Call<models::OAuthCredentials> get_oauth_credentials() {
    return {endpoint("get_oauth_credentials", app_settings_module::kNumber), std::string()};
}

Call<void> save_oauth_credentials(const models::OAuthCredentials& creds) {
    std::string body;
    models::ObjectWriter(body).field("creds", creds).end();
    return {endpoint("save_oauth_credentials", app_settings_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
