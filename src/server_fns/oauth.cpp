/*
 * Builds the sign-in and discovery requests and holds the process-wide sign-in secret. The secret
 * is stored once through set_sign_in_secret and read again whenever one of the two sign-in calls
 * is built.
 */
#include "server_fns/oauth.h"

#include "models/json_writer.h"
#include "text/sign_in.h"

namespace tessarin::server_fns {

// The paths the listener answers are built from the same number.
static_assert(oauth_module::kNumber == text::kOAuthModuleNumber);

namespace {

// A function-local static is created on first use, so it is ready whatever the initialisation
// order of other files. It is empty until set, and access takes no lock.
std::string& secret_storage() {
    static std::string secret;
    return secret;
}

net::Headers secret_header() {
    return {{std::string(text::kSignInSecretHeader), sign_in_secret()}};
}

}  // namespace

void set_sign_in_secret(std::string secret) { secret_storage() = std::move(secret); }

const std::string& sign_in_secret() { return secret_storage(); }

// Waiting::limited is spelled out because the headers are the argument after it.
Call<std::string> start_oauth_flow(std::string_view provider, std::string_view email,
                                   std::string_view display_name) {
    std::string body;
    models::ObjectWriter(body)
        .field("provider", provider)
        .field("email", email)
        .field("display_name", display_name)
        .end();
    return {endpoint("start_oauth_flow", oauth_module::kNumber), std::move(body), Waiting::limited,
            secret_header()};
}

Call<models::DiscoveredConfig> autodiscover_email(std::string_view email) {
    std::string body;
    models::ObjectWriter(body).field("email", email).end();
    return {endpoint("autodiscover_email", oauth_module::kNumber), std::move(body)};
}

// The optional result lets an answer carry no account.
Call<std::optional<models::Account>> check_oauth_result(std::string_view state) {
    std::string body;
    models::ObjectWriter(body).field("state", state).end();
    return {endpoint("check_oauth_result", oauth_module::kNumber), std::move(body),
            Waiting::limited, secret_header()};
}

}  // namespace tessarin::server_fns
