/*
 * Declares the component for a single list row, which is handed the list's shared selector and
 * works out for itself whether its message is selected.
 */
#pragma once

#include <cstdint>
#include <string>

#include "components/common/row_selection.h"
#include "models/email.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/selector.h"

namespace tessarin::components {

struct EmailRowProps {
    std::string account_id;
    models::EmailSummary email;
    bool use_split = false;
    ui::Selector<std::int64_t> selected;
    ui::Callback<std::int64_t> on_select;
    ui::Callback<std::int64_t, double, double> on_context_menu;
    RowElements elements;

    // Compares every field, the message included, so a changed flag or read state makes the props
    // unequal.
    bool operator==(const EmailRowProps&) const = default;
};

// One EmailListItem that reads whether its own message is the selected one.
class EmailRow : public ui::Component<EmailRowProps> {
public:
    void props_changed(const EmailRowProps& previous) override;
    void unmount() override;
    ui::Node render() const override;

private:
    // Kept as a member so that each render hands the item the same callback rather than a new one.
    // It looks up props() when called, so the element goes to the registry the row holds at that
    // moment.
    ui::Callback<std::int64_t, ui::ElementRef> mounted_ =
        [this](std::int64_t id, ui::ElementRef r) { props().elements.mounted(id, r); };
};

}  // namespace tessarin::components
