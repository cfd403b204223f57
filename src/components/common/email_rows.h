#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/common/row_selection.h"
#include "components/common/windowed_rows.h"
#include "models/email.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/selector.h"

namespace tessarin::components {

using EmailRowList = std::shared_ptr<const std::vector<models::EmailSummary>>;
using EmailRowOrder = std::shared_ptr<const std::vector<std::size_t>>;

// The rows of a message list. Lists are compared by identity, so the rows
// render only when the list or the order was replaced; each row follows
// the selection by itself. A long list renders only the rows near its
// container's viewport (windowed_rows.h) and follows `scroll` by itself.
struct EmailRowsProps {
    std::string account_id;
    EmailRowList emails;
    EmailRowOrder order;  // indices into emails, in display order
    bool use_split = false;
    ui::Selector<std::int64_t> selected;
    ui::Callback<std::int64_t> on_select;
    ui::Callback<std::int64_t, double, double> on_context_menu;
    ListScroll scroll;
    RowElements elements;  // for scrolling a selected row into view

    bool operator==(const EmailRowsProps&) const = default;
};

class EmailRows : public ui::Component<EmailRowsProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
