/*
 * Draws the second step of the account form from the values in its props and reports clicks and
 * typing through callbacks. render() decides which blocks appear from three facts: whether an
 * account is being edited, whether a sign-in is offered, and whether manual settings were chosen
 * over it. manual_section() then draws the fields and the Test and Save buttons, leaving out the
 * credentials when a sign-in stands in for them.
 */
#include "components/account_form/configure_step.h"

#include <fmt/format.h>

#include "components/account_form/account_form_signin.h"
#include "components/account_form/account_form_styles.h"
#include "components/account_form/form_field.h"
#include "components/account_form/oauth_button.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ConfigureStep::render() const {
    const auto& pr = props();
    const auto& form = pr.form;
    const bool offered = signin_offered(form.auth_method, form.oauth_provider);
    const std::string shown = provider_label(form.oauth_provider);

    // An edited account has no address step to go back to, so the link is left out.
    Node change_email = pr.is_edit ? none()
                                   : button({cls("text-sm text-blue-600 hover:text-blue-800 mb-2"),
                                             on_click([this] { props().on_back(); })},
                                            "< Change email");

    Node signin = none();
    // Offered for a new account only. While waiting, a spinner replaces the button so that a
    // second sign-in cannot be started from here; the toggle below stays in both cases.
    if (!pr.is_edit && offered) {
        // offered implies a provider, so the dereference below has a value to read.
        Node offer =
            pr.oauth_waiting
                ? div({cls("flex items-center gap-3 px-4 py-3 bg-blue-50 rounded-lg")},
                      div({cls("animate-spin w-5 h-5 border-2 border-blue-600 "
                               "border-t-transparent rounded-full")}),
                      p({cls("text-sm text-blue-700")},
                        "Waiting for authorization in your browser..."))
                : component<OAuthButton>(
                      {.provider = *form.oauth_provider, .label = shown, .onclick = pr.on_oauth});
        Node failure = none();
        // An error counts only while the wait lasts; once the wait ends the notice goes, even if
        // browser_error still holds a text.
        if (pr.oauth_waiting && pr.browser_error) {
            failure = browser_failure_notice(*pr.browser_error, pr.auth_address);
        }
        signin = div({cls("py-4")}, std::move(offer), std::move(failure),
                     div({cls("mt-4 pt-4 border-t border-gray-200")},
                         button({cls("text-sm text-gray-500 hover:text-gray-700"),
                                 on_click([this] { props().on_toggle_manual(); })},
                                form.manual_over_signin ? "Hide manual configuration"
                                                        : "Configure manually instead")));
    }

    Node note = none();
    // The edited counterpart of the sign-in block: it only tells how the account signs in and
    // offers no new sign-in.
    if (pr.is_edit && offered) {
        note = div({cls("flex items-center gap-2 px-3 py-2 bg-green-50 rounded-lg mb-4")},
                   span({cls("text-sm text-green-700")},
                        fmt::format("Authenticated via {} OAuth", shown)));
    }

    // A new password account gets the fields at once, a new "oauth2" account with "google" only
    // after the toggle. An edited account gets them either way, since its name and servers can be
    // changed here.
    const bool manual = pr.is_edit || !offered || form.manual_over_signin;
    return div({cls("p-6 space-y-4 max-w-lg")}, std::move(change_email),
               div({cls("text-sm text-gray-600 mb-2")},
                   "Setting up: ", span({cls("font-medium text-gray-800")}, form.email)),
               std::move(signin), std::move(note), manual ? manual_section(offered) : none());
}

Node ConfigureStep::manual_section(bool offered) const {
    const auto& pr = props();
    const auto& form = pr.form;
    Node credentials = none();
    // With an offered sign-in there is no password to ask for, unless manual settings were chosen.
    // An edited "oauth2" account therefore shows name and servers without credentials, as the
    // toggle is not drawn when editing.
    if (!offered || form.manual_over_signin) {
        credentials =
            fragment(component<FormField>({.label = "Username",
                                           .value = form.username,
                                           .oninput = set_username_,
                                           .placeholder = "you@example.com"}),
                     component<FormField>({.label = "Password",
                                           .value = form.password,
                                           .oninput = set_password_,
                                           .placeholder = pr.is_edit ? "(unchanged)" : "Password",
                                           .secret = true}));
    }
    // Lays a host and its port side by side: the host takes two of the three columns, the port the
    // third.
    auto server = [](const char* heading, Node host, Node port) {
        return div({cls("pt-2")}, h3({cls("text-sm font-semibold text-gray-600 mb-2")}, heading),
                   div({cls("grid grid-cols-3 gap-3")}, div({cls("col-span-2")}, std::move(host)),
                       div(std::move(port))));
    };
    // Ports go in and out as text; the numbers come from read_port() only when a record is built,
    // so half-typed text can stand in the field.
    return fragment(component<FormField>({.label = "Display Name",
                                          .value = form.name,
                                          .oninput = set_name_,
                                          .placeholder = "My Email"}),
                    std::move(credentials),
                    server("Incoming Mail (IMAP)",
                           component<FormField>({.label = "IMAP Host",
                                                 .value = form.imap_host,
                                                 .oninput = set_imap_host_,
                                                 .placeholder = "imap.example.com"}),
                           component<FormField>({.label = "Port",
                                                 .value = form.imap_port,
                                                 .oninput = set_imap_port_,
                                                 .placeholder = "993"})),
                    server("Outgoing Mail (SMTP)",
                           component<FormField>({.label = "SMTP Host",
                                                 .value = form.smtp_host,
                                                 .oninput = set_smtp_host_,
                                                 .placeholder = "smtp.example.com"}),
                           component<FormField>({.label = "Port",
                                                 .value = form.smtp_port,
                                                 .oninput = set_smtp_port_,
                                                 .placeholder = "587"})),
                    div({cls("flex gap-3 pt-4")},
                        button({cls("px-4 py-2 text-sm bg-gray-100 hover:bg-gray-200 rounded-lg "
                                    "transition-colors disabled:opacity-50"),
                                disabled(pr.testing), on_click([this] { props().on_test(); })},
                               pr.testing ? "Testing..." : "Test Connection"),
                        button({cls(kFormPrimaryButton), disabled(pr.saving || !pr.can_save),
                                on_click([this] { props().on_save(); })},
                               pr.saving ? "Saving..." : "Save Account")));
}

}  // namespace tessarin::components
