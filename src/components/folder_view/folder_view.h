#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/action_error.h"
#include "components/common/busy_action.h"
#include "components/common/email_outcome.h"
#include "components/common/email_rows.h"
#include "components/common/email_search.h"
#include "components/common/folder_lists.h"
#include "components/common/row_selection.h"
#include "components/common/shared_values.h"
#include "components/common/split_pane.h"
#include "components/common/windowed_rows.h"
#include "components/folder_view/column_header.h"
#include "components/folder_view/column_resize.h"
#include "components/folder_view/displayed_rows.h"
#include "components/folder_view/email_sort.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/load_state.h"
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
    void sort_by(const std::string& column) const;
    void start_sync() const;
    void go_to_page(std::uint32_t page) const;
    void on_key(const ui::Event& e) const;
    void on_window_key(const ui::Event& e) const;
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
    ui::Task<void> set_flagged(std::int64_t id, bool value, std::pair<double, double> at) const;
    ui::Task<void> remove(std::int64_t id, std::pair<double, double> at) const;
    ui::Task<void> place_context_menu(ui::ElementRef menu) const;
    ui::Task<void> place_menu_error(ui::ElementRef note) const;

    ui::Node toolbar() const;
    ui::Node header_row() const;
    ui::Node list(const EmailRowOrder& rows) const;
    ui::Node reading_pane() const;
    ui::Node context_menu() const;
    ui::Node menu_error() const;

    // The rows as last loaded and where they stand in the folder.
    struct Listing {
        ui::Signal<Messages> messages{std::make_shared<const std::vector<models::EmailSummary>>()};
        ui::Signal<std::uint32_t> page{1};
        ui::Signal<bool> has_more{true};
        ui::Signal<std::int32_t> total{0};
        // The whole folder is loaded for a search; hides the pager.
        ui::Signal<bool> search_loaded{false};
        // The End key loaded the whole folder: the position text says so.
        ui::Signal<bool> whole_folder{false};
    };
    struct Sorting {
        ui::Signal<std::string> key{std::string("date")};
        ui::Signal<bool> ascending{false};
    };
    struct Columns {
        ui::Signal<double> from{160};
        ui::Signal<double> to{160};
        ui::Signal<double> date{100};
        ui::Signal<std::optional<ColumnResize>> resize{std::nullopt};
    };
    struct ContextMenu {
        ui::Signal<std::optional<std::int64_t>> email{std::nullopt};  // none: closed
        ui::Signal<std::pair<double, double>> pos{std::pair<double, double>{0, 0}};
        // The open menu has been measured and moved inside the window; until
        // then it is laid out but not shown.
        ui::Signal<bool> placed{false};
        // Every opening mounts a menu element of its own, which is then measured.
        std::uint32_t openings = 0;
        // Why the menu's last flag or delete failed, shown where the menu stood.
        ActionError error;
        ui::Signal<std::pair<double, double>> error_pos{std::pair<double, double>{0, 0}};
    };
    struct Sync {
        BusyAction running;
        ui::Signal<std::string> status{std::string()};
    };

    ui::Signal<std::string> search_text_{std::string()};
    mutable bool search_was_empty_ = true;
    Listing listing_;
    Sorting sort_;
    Columns columns_;
    mutable ContextMenu menu_;
    Sync sync_;
    RowSelection selection_;
    SplitPane split_;
    // Why the last load of the rows failed; shown only while there are none.
    ui::LoadState loads_{false};
    mutable ui::ElementRef search_box_;

    SplitPaneMode split_mode_;
    FolderListOwner folder_lists_ = find_context<FolderListOwner>().value_or(FolderListOwner{});
    std::optional<ui::Navigator<routes::Route>> nav_;

    // Page loads (opening, paging, sorting, the end of a search, the End
    // key), synchronisations, whole-folder loads of a search, and the
    // measurements each keep only their newest task.
    ui::TaskSlot list_slot_;
    ui::TaskSlot sync_slot_;
    ui::TaskSlot search_slot_;
    ui::TaskSlot measure_slot_;
    ui::TaskSlot menu_slot_;
    ui::TaskSlot menu_error_slot_;
    ListScroll scroll_;

    ui::Callback<std::int64_t> on_select_;
    ui::Callback<std::int64_t, double, double> on_context_menu_;
    ui::Callback<> on_close_;
    ui::Callback<EmailOutcome> on_outcome_;
    ui::Callback<std::string> on_sort_;
    ui::Callback<ColumnResize> on_resize_start_;

    mutable DisplayedRows display_;
};

}  // namespace tessarin::components
