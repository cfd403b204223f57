/*
 * Draws an empty div, whatever the route's texts say.
 */
#include "components/filter_view.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node FilterViewPage::render() const { return ui::div(); }

}  // namespace tessarin::components
