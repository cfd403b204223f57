/*
 * Renders the page as one empty div, whatever its props hold.
 */
#include "components/rule_form.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node RuleFormPage::render() const { return ui::div(); }

}  // namespace tessarin::components
