/*
 * Draws a centred line of text saying that the message is loading; the page of its own draws the
 * panel for its route's account.
 */
#include "components/email_view.h"

#include "ui/html.h"

namespace tessarin::components {

ui::Node EmailViewPanel::render() const {
    return ui::div({ui::cls("flex-1 flex items-center justify-center text-gray-400")},
                   "Loading email...");
}

ui::Node EmailViewPage::render() const {
    return ui::component<EmailViewPanel>({.account_id = props().account_id, .email_id = 0});
}

}  // namespace tessarin::components
