/*
 * Draws an empty div, whatever the page's props say.
 */
#include "components/filter_form.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node FilterFormPage::render() const { return ui::div(); }

}  // namespace tessarin::components
