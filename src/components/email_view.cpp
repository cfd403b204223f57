#include "components/email_view.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node EmailViewPage::render() const { return ui::div(); }

}  // namespace tessarin::components
