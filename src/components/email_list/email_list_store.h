#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/common/email_outcome.h"
#include "components/common/email_rows.h"
#include "components/common/row_selection.h"
#include "components/common/windowed_rows.h"
#include "models/email.h"
#include "ui/engine/load_state.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

// What a message list holds, apart from how it is drawn and from where its
// rows come: the rows as last loaded, the text that narrows them, the
// selection, where the list is scrolled and how the last load of the rows
// went. What the reading pane or a menu did to a message lands here, so
// that the list shows it without loading again.
class EmailListStore {
public:
    explicit EmailListStore(bool loading) : rows_load(loading) {}

    ui::Signal<EmailRowList> rows{std::make_shared<const std::vector<models::EmailSummary>>()};
    // The search (or refine) text typed above the rows.
    ui::Signal<std::string> search{std::string()};
    RowSelection selection;
    ListScroll scroll;
    // Why the last load of the rows failed; shown only while there are none.
    ui::LoadState rows_load;

    void set_rows(std::vector<models::EmailSummary> rows) const;
    // Rows a load brought: they replace the list and clear a failure shown before.
    void take_rows(std::vector<models::EmailSummary> rows) const;
    // Applies what was done to a message; whether a row changed. A removed
    // message that was selected is no longer.
    bool apply(const EmailOutcome& outcome) const;
};

}  // namespace tessarin::components
