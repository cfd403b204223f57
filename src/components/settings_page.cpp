/*
 * Renders the settings page as a single empty div, without state.
 */
#include "components/settings_page.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node SettingsPage::render() const { return ui::div(); }

}  // namespace tessarin::components
