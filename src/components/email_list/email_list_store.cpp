/*
 * Replaces the row list as a whole: a change builds a new read-only vector and puts it into the
 * signal, so whoever still holds the old one sees it unchanged. Loaded rows pass through
 * take_rows, a page of them first through take_page, and what was done to a message through apply.
 */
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

void EmailListStore::take_page(std::vector<models::EmailSummary> list,
                               std::uint32_t page_size) const {
    // With pages of 50, 50 rows say that more may follow and 49 that this was the last page.
    paging.has_more.set(list.size() == page_size);
    paging.whole_folder.set(false);
    take_rows(std::move(list));
}

void EmailListStore::from_first_page() const {
    paging.page.set(1);
    paging.has_more.set(true);
}

void EmailListStore::sort_by(const std::string& column) const {
    if (sort.key.peek() != column) {
        sort.key.set(column);
        sort.ascending.set(true);
    } else {
        sort.ascending.set(!sort.ascending.peek());
    }
}

bool EmailListStore::apply(const EmailOutcome& outcome) const {
    auto copy = *rows.peek();
    if (!apply_outcome(copy, outcome)) return false;
    set_rows(std::move(copy));
    if (outcome.kind != EmailOutcome::Kind::removed) return true;
    // A count of 0 means not known, so it stays 0 instead of falling to -1.
    if (const std::int32_t count = paging.total.peek(); count > 0) paging.total.set(count - 1);
    if (selection.selected.peek() == outcome.email_id) selection.selected.set(std::nullopt);
    return true;
}

}  // namespace tessarin::components
