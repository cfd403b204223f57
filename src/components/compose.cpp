#include "components/compose.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node ComposePage::render() const { return ui::div(); }

}  // namespace tessarin::components
