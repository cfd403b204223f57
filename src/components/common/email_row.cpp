/*
 * Draws one message as an EmailListItem and keeps the shared element registry in step with what
 * the row shows. The item reports its element through mounted_, and the row withdraws that entry
 * when its message or registry changes or when it unmounts.
 */
#include "components/common/email_row.h"

#include "components/common/email_list_item.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

void EmailRow::props_changed(const EmailRowProps& previous) {
    // The entry was made under the old id in the old registry, so it has to be withdrawn from
    // there; by now props() holds the new values.
    if (previous.email.id != props().email.id || !(previous.elements == props().elements)) {
        previous.elements.gone(previous.email.id);
    }
}

void EmailRow::unmount() { props().elements.gone(props().email.id); }

Node EmailRow::render() const {
    const auto& p = props();
    return component<EmailListItem>({.account_id = p.account_id,
                                     .email = p.email,
                                     .use_split = p.use_split,
                                     .is_selected = p.selected.is(p.email.id),
                                     .on_select = p.on_select,
                                     .on_context_menu = p.on_context_menu,
                                     .on_mounted = mounted_});
}

}  // namespace tessarin::components
