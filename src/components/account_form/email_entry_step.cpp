/*
 * Draws the address and name fields with a Continue button. Nothing typed is kept here: each
 * change goes through a stored setter to on_change, tagged with the AccountFormValues member it
 * belongs to, and the fields show whatever props hold at the next render.
 */
#include "components/account_form/email_entry_step.h"

#include "components/account_form/account_form_styles.h"
#include "components/account_form/form_field.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

// Continue is disabled while detection runs, so a second click cannot call on_continue again, and
// while the address is empty; the address format is not checked here.
Node EmailEntryStep::render() const {
    const bool detecting = props().detecting;
    const std::string& email = props().email;
    return div(
        {cls("p-6 space-y-4 max-w-lg")},
        p({cls("text-sm text-gray-600 mb-4")},
          "Enter your email address and we'll automatically detect your provider "
          "settings."),
        component<FormField>({.label = "Email Address",
                              .value = email,
                              .oninput = set_email_,
                              .placeholder = "you@example.com"}),
        component<FormField>({.label = "Display Name (optional)",
                              .value = props().name,
                              .oninput = set_name_,
                              .placeholder = "Your Name"}),
        div({cls("pt-4")}, button({cls(kFormPrimaryButton), disabled(detecting || email.empty()),
                                   on_click([this] { props().on_continue(); })},
                                  detecting ? "Detecting settings..." : "Continue")));
}

}  // namespace tessarin::components
