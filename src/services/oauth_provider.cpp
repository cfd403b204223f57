/*
 * Assembles a provider's OAuth settings from stored or environment credentials, a fixed scope list
 * and the endpoints passed in. get_provider picks by name and leads to build, which reads the
 * client id and then the secret through read_credential. Nothing is cached here, so changed
 * credentials take effect at the next sign-in.
 */
#include "services/oauth_provider.h"

#include <fmt/format.h>

#include <cstdlib>

#include "db/settings.h"
#include "db/settings_keys.h"
#include "services/crypto.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace tessarin::services {

namespace {

constexpr std::string_view kGoogleScope = "https://mail.google.com/";
constexpr std::string_view kOffice365 = "https://outlook.office365.com/";

// The two places to look for each credential of a provider. The variable names are C strings
// because std::getenv needs a terminated one.
struct CredentialNames {
    std::string_view id_key;
    const char* id_env;
    std::string_view secret_key;
    const char* secret_env;
};

// Id and secret are resolved independently, so one may come from the settings and the other from
// the environment. The first one missing ends the build, and the error names only its variable.
std::expected<OAuthProvider, std::string> build(db::Pool& pool, const CredentialNames& names,
                                                std::vector<std::string> scopes,
                                                const ProviderEndpoints& endpoints) {
    auto id = read_credential(pool, names.id_key, names.id_env);
    if (!id) return std::unexpected(id.error());
    auto secret = read_credential(pool, names.secret_key, names.secret_env);
    if (!secret) return std::unexpected(secret.error());
    return OAuthProvider{std::move(*id), std::move(*secret), std::move(scopes), endpoints.auth_url,
                         endpoints.token_url};
}

}  // namespace

std::expected<std::string, std::string> read_credential(db::Pool& pool,
                                                        std::string_view settings_key,
                                                        const char* env_name) {
    // Every problem with the stored value falls back to the environment.
    if (auto stored = db::get_app_setting(pool, settings_key); stored && *stored) {
        // Undoes the storage in reverse: Base64 first, then the encryption. A value written under
        // another key phrase fails to decrypt and so falls through as well.
        if (auto bytes = text::base64_decode(**stored)) {
            if (auto plain = decrypt_password(*bytes); plain && !plain->empty()) {
                return std::move(*plain);
            }
        }
    }
    // A variable that is not valid UTF-8 counts as unset.
    if (const char* value = std::getenv(env_name); value != nullptr && text::is_valid_utf8(value)) {
        return std::string(value);
    }
    return std::unexpected(fmt::format(
        "Google/Microsoft OAuth not configured. Go to Settings to enter your OAuth credentials, "
        "or set the {} environment variable.",
        env_name));
}

std::expected<OAuthProvider, std::string> google_provider(db::Pool& pool,
                                                          const OAuthEndpoints& endpoints) {
    return build(pool,
                 {db::keys::GOOGLE_CLIENT_ID, "GOOGLE_CLIENT_ID", db::keys::GOOGLE_CLIENT_SECRET,
                  "GOOGLE_CLIENT_SECRET"},
                 {std::string(kGoogleScope)}, endpoints.google);
}

std::expected<OAuthProvider, std::string> get_provider(db::Pool& pool, std::string_view name,
                                                       const OAuthEndpoints& endpoints) {
    if (name == "google") return google_provider(pool, endpoints);
    if (name == "microsoft") {
        // The offline_access scope makes Microsoft issue the refresh token that complete_flow
        // insists on; for Google, start_oauth_flow asks through address parameters instead.
        return build(pool,
                     {db::keys::MICROSOFT_CLIENT_ID, "MICROSOFT_CLIENT_ID",
                      db::keys::MICROSOFT_CLIENT_SECRET, "MICROSOFT_CLIENT_SECRET"},
                     {fmt::format("{}IMAP.AccessAsUser.All", kOffice365),
                      fmt::format("{}SMTP.Send", kOffice365), "offline_access"},
                     endpoints.microsoft);
    }
    return std::unexpected(fmt::format("Unknown OAuth provider: {}", name));
}

}  // namespace tessarin::services
