/*
 * Reads the stored OAuth client credentials into a form, lets the user edit them beside the
 * providers' set-up steps, and writes them back. The resource calls read(), which fills form_;
 * render() then shows the fields from form_, and their callbacks write each edit into it. Pressing
 * the button claims the save with begin_save() and spawns save(), which sends the form's content,
 * reports the outcome and gives the claim back with end_save(). What the resource returns is used
 * for its load status, while the values on show come from the form.
 */
#include "components/settings/settings_oauth.h"

#include <fmt/format.h>

#include "components/common/retry.h"
#include "components/settings/settings_field.h"
#include "components/settings/settings_status.h"
#include "models/oauth_credentials.h"
#include "server_fns/app_settings.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// Shown in both providers' steps and used for nothing else here: changing it alters the
// instructions, not where a sign-in returns to. Providers compare redirect addresses exactly, so
// the text must match the address really used, with its port and path.
constexpr const char* kRedirectAddress = "http://localhost:8080/oauth/callback";

// The _blank target asks for a separate window, so following a help link does not navigate away
// from the form and its unsaved text.
Node help_link(std::string address, std::string label_text) {
    return a(
        {cls("text-blue-600 hover:underline"), href(std::move(address)), attr("target", "_blank")},
        std::move(label_text));
}

Node redirect_address() {
    return code({cls("bg-gray-100 px-1 rounded text-gray-700")}, kRedirectAddress);
}

// Takes its nodes by value and moves them into the block, so each call needs a freshly built help
// text and set of fields.
Node provider_block(std::string provider, Node help, Node fields) {
    return div({cls("p-4 border border-gray-200 rounded-lg")},
               div({cls("flex items-center gap-2 mb-3")},
                   h4({cls("text-sm font-semibold text-gray-700")}, std::move(provider))),
               std::move(help), div({cls("space-y-2")}, std::move(fields)));
}

Node google_help() {
    return div(
        {cls("text-xs text-gray-500 mb-3 space-y-1")},
        p("Required for Gmail and Google Workspace accounts."),
        p("1. Create a project in the ",
          help_link("https://console.cloud.google.com/apis/credentials", "Google Cloud Console")),
        p("2. Configure the ",
          help_link(
              "https://developers.google.com/identity/protocols/oauth2/web-server#creatingcred",
              "OAuth consent screen")),
        p("3. Create an OAuth 2.0 Client ID (Web application)"),
        p("4. Add redirect URI: ", redirect_address()),
        p("5. Enable the ",
          help_link("https://console.cloud.google.com/apis/library/gmail.googleapis.com",
                    "Gmail API")),
        p(help_link("https://developers.google.com/identity/protocols/oauth2",
                    "Full documentation"),
          " | ",
          help_link("https://developers.google.com/gmail/imap/xoauth2-protocol",
                    "IMAP XOAUTH2 reference")));
}

Node microsoft_help() {
    // Kept in a string because it is used twice: once as it is, and once with a fragment appended
    // that leads to the client secret part of the same page.
    const std::string quickstart =
        "https://learn.microsoft.com/en-us/entra/identity-platform/quickstart-register-app";
    return div({cls("text-xs text-gray-500 mb-3 space-y-1")},
               p("Required for Outlook.com, Hotmail and Microsoft 365 accounts."),
               p("1. Register an app in ",
                 help_link("https://portal.azure.com/#view/Microsoft_AAD_RegisteredApps/"
                           "ApplicationsListBlade",
                           "Azure App Registrations"),
                 " (", help_link(quickstart, "quickstart"), ")"),
               p("2. Account type: Accounts in any org directory + personal Microsoft accounts"),
               p("3. Add redirect URI (Web): ", redirect_address()),
               p("4. Create a ", help_link(quickstart + "#add-a-client-secret", "client secret")),
               p("5. Add ",
                 help_link("https://learn.microsoft.com/en-us/entra/identity-platform/"
                           "quickstart-configure-app-access-web-apis",
                           "API permissions"),
                 ": IMAP.AccessAsUser.All + SMTP.Send (Delegated)"),
               p(help_link("https://learn.microsoft.com/en-us/entra/identity-platform/"
                           "v2-oauth2-auth-code-flow",
                           "OAuth2 documentation"),
                 " | ",
                 help_link("https://learn.microsoft.com/en-us/exchange/client-developer/"
                           "legacy-protocols/how-to-authenticate-an-imap-pop-smtp-application-by-"
                           "using-oauth",
                           "IMAP/SMTP OAuth guide")));
}

}  // namespace

// Runs as the resource's loader. A failure becomes the sentence that the section shows, and the
// form is then left untouched.
Task<std::expected<OAuthSettings::Credentials, std::string>> OAuthSettings::read() const {
    auto creds = co_await server_fns::get_oauth_credentials();
    if (!creds) co_return std::unexpected(settings_load_failure(creds.error()));
    // The form gets its copy before the value is moved out below. It is also filled before the
    // resource has its answer, so the fields do not appear with empty texts first.
    form_.reset(*creds);
    co_return std::move(*creds);
}

// Expects that begin_save() has already succeeded. Each path through it must reach end_save(), or
// the button would stay on "Saving...".
Task<void> OAuthSettings::save() const {
    form_.clear_status();
    // A copy, not a reference: it stays as it was at the press even if the user goes on typing
    // while the call is awaited.
    const Credentials creds = form_.peek();
    auto saved = co_await server_fns::save_oauth_credentials(creds);
    form_.show(settings_save_status(saved, "OAuth credentials saved."));
    if (saved) {
        // After a successful save the two secrets are shown as the server now returns them. The
        // client IDs are left as they stand in the form, so an ID edited meanwhile is kept. If
        // this second read fails, the typed secrets stay and the success message still holds,
        // since the save itself went through.
        if (auto reloaded = co_await server_fns::get_oauth_credentials(); reloaded) {
            form_.set(&Credentials::google_client_secret, reloaded->google_client_secret);
            form_.set(&Credentials::microsoft_client_secret, reloaded->microsoft_client_secret);
        }
    }
    // Comes after the second read, so the button stays busy until the secrets have been replaced,
    // and a new save cannot send the old ones in between.
    form_.end_save();
}

Node OAuthSettings::render() const {
    const ui::LoadStatus& load = stored_.status();
    // The retry notice is built on every render, but the lambda runs only once the load has
    // succeeded. It is called before settings_body() returns, so capturing locals by reference is
    // fine.
    Node body = settings_body(load, retry_notice(stored_), [&] {
        const Credentials& creds = form_.get();
        const bool saving = form_.saving();
        std::vector<Node> google_fields;
        google_fields.push_back(component<SettingsField>(
            {.label = "Client ID",
             .value = creds.google_client_id,
             .oninput = set_google_id_,
             .placeholder = "xxxxxxxxxxxx-xxxxxxxx.apps.googleusercontent.com",
             .is_secret = false}));
        google_fields.push_back(
            component<SettingsField>({.label = "Client Secret",
                                      .value = creds.google_client_secret,
                                      .oninput = set_google_secret_,
                                      .placeholder = "Enter new secret to change",
                                      .is_secret = true}));
        std::vector<Node> microsoft_fields;
        microsoft_fields.push_back(
            component<SettingsField>({.label = "Application (Client) ID",
                                      .value = creds.microsoft_client_id,
                                      .oninput = set_microsoft_id_,
                                      .placeholder = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx",
                                      .is_secret = false}));
        microsoft_fields.push_back(
            component<SettingsField>({.label = "Client Secret",
                                      .value = creds.microsoft_client_secret,
                                      .oninput = set_microsoft_secret_,
                                      .placeholder = "Enter new secret to change",
                                      .is_secret = true}));
        return div(
            {cls("space-y-6")},
            provider_block("Google", google_help(), fragment(std::move(google_fields))),
            provider_block("Microsoft", microsoft_help(), fragment(std::move(microsoft_fields))),
            div({cls("flex items-center gap-3")},
                settings_button(SettingsButton::Save, saving,
                                saving ? "Saving..." : "Save OAuth Credentials", [this] {
                                    // The press starts a save only if begin_save() grants it; the
                                    // disabled button alone would not cover a second press that
                                    // arrives before the next render.
                                    if (form_.begin_save()) spawn([this] { return save(); });
                                })));
    });
    // The load status goes in a second time here: the section's message box gives the reason of a
    // failed load, while the body offers the retry.
    return settings_section(
        "OAuth Providers",
        {"Configure OAuth credentials to enable \"Sign in with Google/Microsoft\" for email "
         "accounts. ",
         "Gmail, Google Workspace, Outlook.com and Microsoft 365 accounts need them to sign in."},
        load, form_.status(), std::move(body));
}

}  // namespace tessarin::components
