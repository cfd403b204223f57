/*
 * Turns one decoded redirect into an HTML page and leaves the outcome in the services layer under
 * the redirect's state. The checks run in a fixed order: a reported error, then a missing code,
 * then the exchange of the code for an account. Each exit logs or stores what it needs before it
 * builds its page, and whether a sign-in was waiting is settled before any of them.
 */
#include "oauth_callback/oauth_callback.h"

#include <fmt/format.h>

#include "log/log.h"
#include "services/oauth.h"
#include "services/oauth_state.h"
#include "text/html_escape.h"

namespace tessarin::oauth_callback {

namespace {

constexpr const char* kTarget = "tessarin::oauth_callback";
// Icons are HTML entities, which result_page inserts unescaped; escaping them would show their
// source text instead of the sign.
constexpr std::string_view kCheck = "&#10003;";
constexpr std::string_view kCross = "&#10007;";
constexpr std::string_view kGreen = "#22c55e";
constexpr std::string_view kRed = "#ef4444";

}  // namespace

// The placeholders are filled in the order colour, icon, message, because the style block comes
// before the body; this differs from the parameter order. Doubled braces are fmt's spelling of the
// literal braces that CSS needs, so a new style rule must double its own.
std::string result_page(std::string_view icon, std::string_view color, std::string_view message) {
    return fmt::format(
        "<!DOCTYPE html>\n"
        "<html>\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>Tessarin - OAuth</title>\n"
        "<style>\n"
        "body {{ font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, "
        "sans-serif; display: flex; align-items: center; justify-content: center; min-height: "
        "100vh; margin: 0; background: #f9fafb; color: #374151; }}\n"
        ".card {{ text-align: center; padding: 3rem; background: white; border-radius: 1rem; "
        "box-shadow: 0 1px 3px rgba(0,0,0,0.1); max-width: 400px; }}\n"
        ".icon {{ font-size: 3rem; color: {}; margin-bottom: 1rem; }}\n"
        ".msg {{ font-size: 1.1rem; margin-bottom: 0.5rem; }}\n"
        ".hint {{ font-size: 0.875rem; color: #6b7280; }}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<div class=\"card\">\n"
        "<div class=\"icon\">{}</div>\n"
        "<div class=\"msg\">{}</div>\n"
        "<div class=\"hint\">You can close this tab and return to the tessarin.</div>\n"
        "</div>\n"
        "</body>\n"
        "</html>\n",
        color, icon, text::escape_html(message, text::HtmlContext::anywhere));
}

std::string oauth_callback(const CallbackParams& params, const services::SigninConfig& config) {
    TLOG_INFO(kTarget, "OAuth callback received");
    // Anything that can open a page can send a redirect; an outcome for a
    // state that no sign-in waits for is kept only where the program's own
    // texts require it, and gives way first when the outcomes reach their
    // bound.
    const bool stray = !services::has_pending_flow(params.state);
    // An error outranks a code: when a redirect carries both, the code is never exchanged.
    if (params.error) {
        // Only an absent description gets the default. "error=access_denied" alone is stored as
        // "access_denied: Unknown error", while the page shows just the description after its own
        // prefix.
        const std::string description = params.error_description.value_or("Unknown error");
        TLOG_ERROR(kTarget, "OAuth authorization failed",
                   {{"error", *params.error}, {"description", description}});
        // A stray error is logged and shown but not stored at all, unlike the two failures below,
        // which are stored with the stray mark.
        if (!stray) {
            services::store_completed_flow(params.state,
                                           fmt::format("{}: {}", *params.error, description));
        }
        return result_page(kCross, kRed, "Authorization failed: " + description);
    }
    // This tests presence only; "code=" passes here with an empty text and is left to
    // complete_oauth to judge.
    if (!params.code) {
        const std::string message = "No authorization code received";
        services::store_completed_flow(params.state, message, stray);
        return result_page(kCross, kRed, message);
    }
    auto account = services::complete_oauth(params.state, *params.code, config);
    if (!account) {
        TLOG_ERROR(kTarget, "OAuth flow completion failed", {{"error", account.error()}});
        // `stray` still describes the state as the redirect found it, since it was read before
        // complete_oauth ran. The same error text goes to the log, the stored outcome and the
        // page.
        services::store_completed_flow(params.state, account.error(), stray);
        return result_page(kCross, kRed, "Error: " + account.error());
    }
    TLOG_INFO(kTarget, "OAuth account created", {{"id", account->id}, {"email", account->email}});
    services::store_completed_flow(params.state, *account);
    return result_page(kCheck, kGreen, "Account connected successfully! You can close this tab.");
}

}  // namespace tessarin::oauth_callback
