#include "components/email_list.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node FolderViewPage::render() const { return ui::div(); }

}  // namespace tessarin::components
