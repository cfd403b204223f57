#include "components/email_list/email_list_store.h"

#include <utility>

namespace tessarin::components {

void EmailListStore::set_rows(std::vector<models::EmailSummary> list) const {
    rows.set(std::make_shared<const std::vector<models::EmailSummary>>(std::move(list)));
}

void EmailListStore::take_rows(std::vector<models::EmailSummary> list) const {
    rows_load.succeeded();
    set_rows(std::move(list));
}

bool EmailListStore::apply(const EmailOutcome& outcome) const {
    auto copy = *rows.peek();
    if (!apply_outcome(copy, outcome)) return false;
    set_rows(std::move(copy));
    if (outcome.kind == EmailOutcome::Kind::removed &&
        selection.selected.peek() == outcome.email_id) {
        selection.selected.set(std::nullopt);
    }
    return true;
}

}  // namespace tessarin::components
