/*
 * Turns the display order into keyed EmailRow components, leaving windowed_rows to choose which
 * positions are built.
 */
#include "components/common/email_rows.h"

#include <fmt/format.h>

#include "components/common/email_row.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node EmailRows::render() const {
    const auto& p = props();
    return fragment(windowed_rows(p.order->size(), p.scroll, [&p](std::size_t k) {
        // Position k goes through the order first: with order {2, 0}, k = 0 shows emails[2].
        // Neither lookup is checked, so both pointers must be set and each index must lie within
        // emails.
        const auto& email = (*p.emails)[(*p.order)[k]];
        return component<EmailRow>({.account_id = p.account_id,
                                    .email = email,
                                    .use_split = p.use_split,
                                    .selected = p.selected,
                                    .on_select = p.on_select,
                                    .on_context_menu = p.on_context_menu,
                                    .elements = p.elements})
            .keyed(fmt::format("{}", email.id));
    }));
}

}  // namespace tessarin::components
