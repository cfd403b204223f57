#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/email_columns.h"
#include "components/email_outcome.h"
#include "components/email_search.h"
#include "components/shared_values.h"
#include "components/windowed_rows.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/router.h"
#include "ui/engine/selector.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using FolderViewPageProps = routes::Route::FolderView;

inline constexpr std::uint32_t kEmailsPerPage = 50;

// The folder number of a location's folder id: a signed 64-bit decimal with
// an optional sign; anything else is 0.
std::int64_t folder_number(std::string_view folder_id);

// "1–50 of 120" for a page and the folder's message count; "0 of 0" without a count.
std::string position_text(std::uint32_t page, std::int32_t total);
// "1–10000 of 10000" for a whole folder of that many rows shown at once.
std::string whole_folder_text(std::size_t rows);
// Whether a page follows `page` in a folder of `total` messages.
bool has_next_page(std::uint32_t page, std::int32_t total);

// Where a menu `size` pixels long that opens at `at` starts along one axis so
// that it lies within 0..`limit`: at the point when it fits after it, else
// ending at the point (flipped up or left), else against the far edge.
double menu_start(double at, double size, double limit);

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

    bool operator==(const EmailRowsProps&) const = default;
};

class EmailRows : public ui::Component<EmailRowsProps> {
public:
    ui::Node render() const override;
};

struct EmailRowProps {
    std::string account_id;
    models::EmailSummary email;
    bool use_split = false;
    ui::Selector<std::int64_t> selected;
    ui::Callback<std::int64_t> on_select;
    ui::Callback<std::int64_t, double, double> on_context_menu;

    bool operator==(const EmailRowProps&) const = default;
};

// One EmailListItem that reads whether its own message is the selected one.
class EmailRow : public ui::Component<EmailRowProps> {
public:
    ui::Node render() const override;
};

// The messages of one folder of one account: paged, sortable and
// searchable, with a split reading pane, keys and a context menu.
class FolderViewPage : public ui::Component<FolderViewPageProps> {
public:
    FolderViewPage();
    ui::Node render() const override;

private:
    using Messages = std::shared_ptr<const std::vector<models::EmailSummary>>;

    // What the list shows now: indices into messages_, in display order.
    const EmailRowOrder& displayed() const;
    bool split_on() const;
    std::int64_t folder() const { return folder_number(props().folder_id); }
    void set_messages(std::vector<models::EmailSummary> rows) const;
    // A page of rows from the back end: replaces the list and clears a
    // failure shown before.
    void take_page(std::vector<models::EmailSummary> rows) const;
    void apply(const EmailOutcome& outcome) const;

    void open_folder() const;
    void search_check() const;
    void sort_reload(std::uint32_t version) const;
    void start_sync() const;
    void go_to_page(std::uint32_t page) const;
    void on_key(const ui::Event& e) const;
    void on_window_key(const ui::Event& e) const;
    void select_index(std::size_t index) const;
    void reset_scroll() const;
    void on_mouse_move(const ui::Event& e) const;
    void on_mouse_up() const;

    ui::Task<void> initial_load(std::string account, std::int64_t folder, std::string key,
                                bool asc) const;
    ui::Task<void> load_page(std::string account, std::int64_t folder, std::uint32_t page,
                             std::string key, bool asc) const;
    ui::Task<void> load_all_for_search(std::string account, std::int64_t folder) const;
    ui::Task<void> load_all_for_end(std::string account, std::int64_t folder, std::string key,
                                    bool asc) const;
    ui::Task<void> synchronise(bool manual) const;
    ui::Task<void> drag_divider(double x, double y, bool side_by_side) const;
    ui::Task<void> set_flagged(std::int64_t id, bool value) const;
    ui::Task<void> remove(std::int64_t id) const;
    ui::Task<void> place_context_menu(ui::ElementRef menu) const;

    ui::Node toolbar() const;
    ui::Node header_row() const;
    ui::Node list(const EmailRowOrder& rows) const;
    ui::Node reading_pane() const;
    ui::Node context_menu() const;

    ui::Signal<std::string> search_text_{std::string()};
    ui::Signal<bool> syncing_{false};
    ui::Signal<std::string> sync_status_{std::string()};
    ui::Signal<std::optional<std::int64_t>> selected_email_{std::nullopt};
    ui::Signal<double> split_ratio_{0.5};
    ui::Signal<bool> divider_dragging_{false};
    ui::Signal<ui::ElementRef> page_element_{ui::ElementRef()};
    ui::Signal<double> col_from_width_{160};
    ui::Signal<double> col_to_width_{160};
    ui::Signal<double> col_date_width_{100};
    ui::Signal<std::optional<ColumnResize>> column_resize_{std::nullopt};
    ui::Signal<Messages> messages_{std::make_shared<const std::vector<models::EmailSummary>>()};
    ui::Signal<std::uint32_t> current_page_{1};
    ui::Signal<bool> has_more_{true};
    ui::Signal<bool> search_loaded_{false};
    ui::Signal<std::int32_t> folder_total_{0};
    ui::Signal<std::string> sort_key_{std::string("date")};
    ui::Signal<bool> sort_ascending_{false};
    ui::Signal<std::pair<double, double>> context_menu_pos_{std::pair<double, double>{0, 0}};
    ui::Signal<std::optional<std::int64_t>> context_menu_email_{std::nullopt};
    // The open menu has been measured and moved inside the window; until
    // then it is laid out but not shown.
    ui::Signal<bool> context_menu_placed_{false};
    // Every opening mounts a menu element of its own, which is then measured.
    mutable std::uint32_t context_menu_openings_ = 0;
    ui::Signal<std::uint32_t> sort_version_{0};
    // Why the last load of the rows failed; shown only while there are none.
    ui::Signal<std::optional<std::string>> load_error_{std::nullopt};
    // The End key loaded the whole folder: the position text says so.
    ui::Signal<bool> whole_folder_{false};
    mutable bool search_was_empty_ = true;

    SplitPaneMode split_mode_;
    std::optional<ui::Navigator<routes::Route>> nav_;

    // Page loads (opening, paging, sorting, the end of a search, the End
    // key), synchronisations, whole-folder loads of a search, and the
    // divider's rectangle queries each keep only their newest task.
    ui::TaskSlot list_slot_;
    ui::TaskSlot sync_slot_;
    ui::TaskSlot search_slot_;
    ui::TaskSlot divider_slot_;
    ui::TaskSlot measure_slot_;
    ui::TaskSlot menu_slot_;
    ListScroll scroll_;

    ui::Callback<std::int64_t> on_select_;
    ui::Callback<std::int64_t, double, double> on_context_menu_;
    ui::Callback<> on_close_;
    ui::Callback<EmailOutcome> on_outcome_;
    ui::Selector<std::int64_t> selection_{selected_email_};

    // The displayed rows computed last, with what they were computed from.
    // The caches hold the list they were made for, so that a later list can
    // never take its address and pass for it.
    struct DisplayCache {
        Messages messages;
        std::string search;
        std::string sort_key;
        bool ascending = false;
        bool valid = false;
        EmailRowOrder rows;
    };
    mutable DisplayCache display_;
    // Lower-cased search texts of messages_, made once per list.
    mutable Messages lowered_for_;
    mutable std::vector<LoweredEmail> lowered_;
    // The local sort's keys of messages_, made once per list and sort column.
    mutable Messages sort_keys_for_;
    mutable std::string sort_keys_column_;
    mutable std::vector<std::string> sort_keys_;
};

}  // namespace tessarin::components
