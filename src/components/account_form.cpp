/*
 * Renders the account page as one empty div, whatever its props.
 */
#include "components/account_form.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node AccountFormPage::render() const { return ui::div(); }

}  // namespace tessarin::components
