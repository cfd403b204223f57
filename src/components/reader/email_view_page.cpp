/*
 * Turns the route's texts into props for the panel, which does the rest.
 */
#include "components/reader/email_view_page.h"

#include "components/reader/email_view.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node EmailViewPage::render() const {
    // An id that does not parse becomes 0, the prop's own default.
    return component<EmailViewPanel>({.account_id = props().account_id,
                                      .email_id = routes::parse_id(props().email_id).value_or(0)});
}

}  // namespace tessarin::components
