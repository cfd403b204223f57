/*
 * Draws the account form's address step and its configure step from props alone. Typed text runs
 * from an input through a setter into the Signal that the props carry, while buttons call the
 * callbacks beside it. ConfigureStep::render decides which blocks appear and hands its offered
 * flag to manual_section, so that both follow the same answer on whether a provider sign-in
 * applies.
 */
#include "components/account_form_steps.h"

#include <fmt/format.h>

#include "components/account_form_record.h"
#include "components/account_form_signin.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// Shared by FormField and the password input that manual_section builds itself, so a change here
// keeps the two looking alike.
constexpr const char* kInputClass =
    "w-full px-3 py-2 text-sm border border-gray-300 rounded-lg focus:outline-none "
    "focus:ring-2 focus:ring-blue-500";
constexpr const char* kLabelClass = "block text-sm font-medium text-gray-700 mb-1";
// Used by Continue and Save Account; the "disabled:" class dims them while their disabled()
// condition holds.
constexpr const char* kPrimaryButton =
    "px-4 py-2 text-sm bg-blue-600 text-white rounded-lg hover:bg-blue-700 transition-colors "
    "disabled:opacity-50";

Node filled_path(std::string d, std::string fill) {
    return path({attr("d", std::move(d)), attr("fill", std::move(fill))});
}

// Compares the exact lower-case string; an unknown provider gets an empty span, so the caller can
// place the result without a check.
Node provider_icon(const std::string& provider) {
    if (provider == "google") {
        return svg(
            {cls("w-5 h-5"), attr("viewBox", "0 0 24 24")},
            filled_path("M22 12.2c0-.7-.1-1.4-.2-2.1H12v4h5.6a4.8 4.8 0 0 1-2.1 3.1v2.6h3.4"
                        "c2-1.8 3.1-4.5 3.1-7.6z",
                        "#4285F4"),
            filled_path("M12 22c2.8 0 5.2-.9 6.9-2.5l-3.4-2.6c-.9.6-2.1 1-3.5 1-2.7 0-5-1.8"
                        "-5.8-4.3H2.7v2.7A10 10 0 0 0 12 22z",
                        "#34A853"),
            filled_path("M6.2 13.6a6 6 0 0 1 0-3.2V7.7H2.7a10 10 0 0 0 0 8.6l3.5-2.7z", "#FBBC05"),
            filled_path("M12 6c1.5 0 2.9.5 4 1.5l3-3A10 10 0 0 0 2.7 7.7l3.5 2.7C7 7.9 9.3 6"
                        " 12 6z",
                        "#EA4335"));
    }
    // Each path is a 10 by 10 square. In the 23-unit box they start at 1 and 12, so the first ends
    // at 11 and the second at 22, leaving a gap and margins of 1.
    if (provider == "microsoft") {
        return svg(
            {cls("w-5 h-5"), attr("viewBox", "0 0 23 23")}, filled_path("M1 1h10v10H1z", "#f35325"),
            filled_path("M12 1h10v10H12z", "#81bc06"), filled_path("M1 12h10v10H1z", "#05a6f0"),
            filled_path("M12 12h10v10H12z", "#ffba08"));
    }
    return span();
}

}  // namespace

// The type is fixed to "text", so whatever is typed stays readable; that is why the password does
// not go through this component.
Node FormField::render() const {
    return div(label({cls(kLabelClass)}, props().label),
               input({type("text"), cls(kInputClass), placeholder(props().placeholder),
                      value(props().value),
                      on_input([this](const Event& e) { props().oninput(e.value); })}));
}

// Both fields write straight into the email and name signals. Continue needs a non-empty address
// and no detection in progress; the display name may stay empty.
Node EmailEntryStep::render() const {
    const bool detecting = props().detecting.get();
    const std::string& email = props().email.get();
    return div({cls("p-6 space-y-4 max-w-lg")},
               p({cls("text-sm text-gray-600 mb-4")},
                 "Enter your email address and we'll automatically detect your provider "
                 "settings."),
               component<FormField>({.label = "Email Address",
                                     .value = email,
                                     .oninput = set_email_,
                                     .placeholder = "you@example.com"}),
               component<FormField>({.label = "Display Name (optional)",
                                     .value = props().name.get(),
                                     .oninput = set_name_,
                                     .placeholder = "Your Name"}),
               div({cls("pt-4")}, button({cls(kPrimaryButton), disabled(detecting || email.empty()),
                                          on_click([this] { props().on_continue(); })},
                                         detecting ? "Detecting settings..." : "Continue")));
}

Node OAuthButton::render() const {
    // Keep this list equal to the one in provider_icon: the white style is meant for buttons that
    // carry a coloured mark, the blue one for those with text only.
    const bool known = props().provider == "google" || props().provider == "microsoft";
    // The trailing space separates these classes from the variant appended next.
    std::string classes =
        "flex items-center justify-center gap-3 w-full px-4 py-3 rounded-lg text-sm "
        "font-medium transition-colors ";
    classes += known ? "bg-white border border-gray-300 hover:bg-gray-50 text-gray-700"
                     : "bg-blue-600 hover:bg-blue-700 text-white";
    return button({cls(std::move(classes)), on_click([this] { props().onclick(); })},
                  provider_icon(props().provider), fmt::format("Sign in with {}", props().label));
}

// Picks the blocks by case. A new account with a sign-in offered shows the sign-in, plus the
// manual fields once show_manual is set. A new account without an offer shows the manual fields
// alone. An edited account shows the manual fields in either case, with a note in place of the
// sign-in if one is offered. Blocks that do not apply stay none().
Node ConfigureStep::render() const {
    const auto& pr = props();
    // The sign-in button below dereferences oauth_provider without a test of its own, so
    // signin_offered may return true only when a provider is set.
    const bool offered = signin_offered(pr.auth_method, pr.oauth_provider);
    const std::string shown = provider_label(pr.oauth_provider);

    // Only a new account can go back to the address step; an edit has no such button.
    Node change_email = pr.is_edit ? none()
                                   : button({cls("text-sm text-blue-600 hover:text-blue-800 mb-2"),
                                             on_click([this] { props().on_back(); })},
                                            "< Change email");

    Node signin = none();
    // While waiting, the spinner replaces the button, so the sign-in cannot be started a second
    // time from here.
    if (!pr.is_edit && offered) {
        Node offer =
            pr.oauth_waiting
                ? div({cls("flex items-center gap-3 px-4 py-3 bg-blue-50 rounded-lg")},
                      div({cls("animate-spin w-5 h-5 border-2 border-blue-600 "
                               "border-t-transparent rounded-full")}),
                      p({cls("text-sm text-blue-700")},
                        "Waiting for authorization in your browser..."))
                : component<OAuthButton>(
                      {.provider = *pr.oauth_provider, .label = shown, .onclick = pr.on_oauth});
        Node failure = none();
        // Both conditions are needed: an error still held in props after the wait has ended is not
        // shown.
        if (pr.oauth_waiting && pr.browser_error) {
            failure = browser_failure_notice(*pr.browser_error, pr.auth_address);
        }
        // The manual toggle lives inside this block, so it is present only for a new account with
        // an offer. It stays available during the wait, which lets the user turn to the manual
        // fields without an authorization.
        signin = div({cls("py-4")}, std::move(offer), std::move(failure),
                     div({cls("mt-4 pt-4 border-t border-gray-200")},
                         button({cls("text-sm text-gray-500 hover:text-gray-700"),
                                 on_click([this] { props().on_toggle_manual(); })},
                                pr.show_manual ? "Hide manual configuration"
                                               : "Configure manually instead")));
    }

    Node note = none();
    if (pr.is_edit && offered) {
        note = div({cls("flex items-center gap-2 px-3 py-2 bg-green-50 rounded-lg mb-4")},
                   span({cls("text-sm text-green-700")},
                        fmt::format("Authenticated via {} OAuth", shown)));
    }

    // The sign-in can be the only content just when all three are false: a new account, an offer,
    // and show_manual off.
    const bool manual = pr.is_edit || !offered || pr.show_manual;
    return div({cls("p-6 space-y-4 max-w-lg")}, std::move(change_email),
               div({cls("text-sm text-gray-600 mb-2")},
                   "Setting up: ", span({cls("font-medium text-gray-800")}, pr.email.get())),
               std::move(signin), std::move(note), manual ? manual_section(offered) : none());
}

// Draws the display name, credentials, both servers and the Test and Save buttons. Save exists
// only here, so a new account that shows the sign-in alone has no Save button.
Node ConfigureStep::manual_section(bool offered) const {
    const auto& pr = props();
    Node credentials = none();
    // With an offer and show_manual off, which reaches this point only in an edit, username and
    // password are left out because the account signs in through the provider; the server fields
    // remain.
    if (!offered || pr.show_manual) {
        // The password has its own input of type "password" and writes to its signal directly. Its
        // placeholder, "(unchanged)" in an edit, is visible only while the field is empty.
        credentials = fragment(
            component<FormField>({.label = "Username",
                                  .value = pr.username.get(),
                                  .oninput = set_username_,
                                  .placeholder = "you@example.com"}),
            div(label({cls(kLabelClass)}, "Password"),
                input({type("password"), cls(kInputClass),
                       placeholder(pr.is_edit ? "(unchanged)" : "Password"),
                       value(pr.password.get()),
                       on_input([this](const Event& e) { props().password.set(e.value); })})));
    }
    // Lays out one server row in three columns: the host spans two and the port takes one. Both
    // nodes are taken by value and moved in, so each call needs fresh ones.
    auto server = [](const char* heading, Node host, Node port) {
        return div({cls("pt-2")}, h3({cls("text-sm font-semibold text-gray-600 mb-2")}, heading),
                   div({cls("grid grid-cols-3 gap-3")}, div({cls("col-span-2")}, std::move(host)),
                       div(std::move(port))));
    };
    // Ports are edited as text, and 993 and 587 are placeholders only: an empty port signal stays
    // empty. Test and Save are disabled independently, so a running test does not block a save,
    // and can_save being false blocks Save but not Test.
    return fragment(component<FormField>({.label = "Display Name",
                                          .value = pr.name.get(),
                                          .oninput = set_name_,
                                          .placeholder = "My Email"}),
                    std::move(credentials),
                    server("Incoming Mail (IMAP)",
                           component<FormField>({.label = "IMAP Host",
                                                 .value = pr.imap_host.get(),
                                                 .oninput = set_imap_host_,
                                                 .placeholder = "imap.example.com"}),
                           component<FormField>({.label = "Port",
                                                 .value = pr.imap_port.get(),
                                                 .oninput = set_imap_port_,
                                                 .placeholder = "993"})),
                    server("Outgoing Mail (SMTP)",
                           component<FormField>({.label = "SMTP Host",
                                                 .value = pr.smtp_host.get(),
                                                 .oninput = set_smtp_host_,
                                                 .placeholder = "smtp.example.com"}),
                           component<FormField>({.label = "Port",
                                                 .value = pr.smtp_port.get(),
                                                 .oninput = set_smtp_port_,
                                                 .placeholder = "587"})),
                    div({cls("flex gap-3 pt-4")},
                        button({cls("px-4 py-2 text-sm bg-gray-100 hover:bg-gray-200 rounded-lg "
                                    "transition-colors disabled:opacity-50"),
                                disabled(pr.testing), on_click([this] { props().on_test(); })},
                               pr.testing ? "Testing..." : "Test Connection"),
                        button({cls(kPrimaryButton), disabled(pr.saving || !pr.can_save),
                                on_click([this] { props().on_save(); })},
                               pr.saving ? "Saving..." : "Save Account")));
}

}  // namespace tessarin::components
