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
// rows come: the rows as last loaded, where they stand among all of them,
// their sort, the text that narrows them, the selection, where the list is
// scrolled and how the last load of the rows went. What the reading pane or
// a menu did to a message lands here, so that the list shows it without
// loading again.
class EmailListStore {
public:
    explicit EmailListStore(bool loading) : rows_load(loading) {}

    // Where the rows loaded stand among all of a source's rows (a folder's).
    struct Paging {
        ui::Signal<std::uint32_t> page{1};
        ui::Signal<bool> has_more{true};
        ui::Signal<std::int32_t> total{0};  // 0: not known
        // All rows are loaded for a search; hides the pager.
        ui::Signal<bool> search_loaded{false};
        // The End key loaded all rows: the position text says so.
        ui::Signal<bool> whole_folder{false};
    };
    // The back end sorts a page; a search sorts the rows it holds itself.
    struct Sorting {
        ui::Signal<std::string> key{std::string("date")};
        ui::Signal<bool> ascending{false};
    };

    ui::Signal<EmailRowList> rows{std::make_shared<const std::vector<models::EmailSummary>>()};
    Paging paging;
    Sorting sort;
    // The search (or refine) text typed above the rows.
    ui::Signal<std::string> search{std::string()};
    RowSelection selection;
    ListScroll scroll;
    // Why the last load of the rows failed; shown only while there are none.
    ui::LoadState rows_load;

    void set_rows(std::vector<models::EmailSummary> rows) const;
    // Rows a load brought: they replace the list and clear a failure shown before.
    void take_rows(std::vector<models::EmailSummary> rows) const;
    // One page of `page_size` rows at most, from the first page again or not.
    void take_page(std::vector<models::EmailSummary> rows, std::uint32_t page_size) const;
    // The first page of the rows in the sort chosen, still to load.
    void from_first_page() const;
    // A first choice of `column` sorts by it, ascending; choosing it again reverses.
    void sort_by(const std::string& column) const;
    // Applies what was done to a message; whether a row changed. A removed
    // message that was selected is no longer, and the count drops with it.
    bool apply(const EmailOutcome& outcome) const;
};

}  // namespace tessarin::components
