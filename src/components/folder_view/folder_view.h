#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/action_error.h"
#include "components/common/email_outcome.h"
#include "components/email_list/email_list_page.h"
#include "components/folder_view/column_header.h"
#include "components/folder_view/column_resize.h"
#include "components/folder_view/displayed_rows.h"
#include "components/folder_view/folder_rows.h"
#include "models/email.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/event.h"
#include "ui/engine/memo.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using FolderViewPageProps = routes::Route::FolderView;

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
class FolderViewPage : public EmailListPage<FolderViewPageProps> {
public:
    FolderViewPage();
    ui::Node render() const override;

private:
    std::int64_t folder() const { return folder_number(props().folder_id); }
    void open_folder() const;
    void search_check() const;
    void sort_by(const std::string& column) const;
    void start_sync() const;
    void go_to_page(std::uint32_t page) const;
    // Starts the load of a page (or of the whole folder for the End key) in
    // the sort chosen now.
    void load_page(std::uint32_t page) const;
    void load_to_end() const;
    void on_key(const ui::Event& e) const;
    void on_mouse_move(const ui::Event& e) const;
    void on_mouse_up() const;

    ui::Task<void> set_flagged(std::int64_t id, bool value, std::pair<double, double> at) const;
    ui::Task<void> remove(std::int64_t id, std::pair<double, double> at) const;
    ui::Task<void> place_context_menu(ui::ElementRef menu) const;
    ui::Task<void> place_menu_error(ui::ElementRef note) const;

    ui::Node toolbar() const;
    ui::Node header_row() const;
    ui::Node list(const EmailRowOrder& rows) const;
    ui::Node context_menu() const;
    ui::Node menu_error() const;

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

    FolderRows folder_rows_{list_, find_context<FolderListOwner>().value_or(FolderListOwner{})};
    mutable bool search_was_empty_ = true;
    Columns columns_;
    mutable ContextMenu menu_;
    mutable ui::ElementRef search_box_;

    // Page loads (opening, paging, sorting, the end of a search, the End
    // key), synchronisations, whole-folder loads of a search, and the
    // placements of the menu and its error each keep only their newest task.
    ui::TaskSlot list_slot_;
    ui::TaskSlot sync_slot_;
    ui::TaskSlot search_slot_;
    ui::TaskSlot menu_slot_;
    ui::TaskSlot menu_error_slot_;

    ui::Callback<std::int64_t, double, double> on_context_menu_;
    ui::Callback<std::string> on_sort_;
    ui::Callback<ColumnResize> on_resize_start_;

    DisplayedRows display_;
    // What the list shows now: indices into the rows, in display order.
    ui::Memo<EmailRowOrder> displayed_{[this] {
        return display_.rows(list_.rows.get(), list_.search.get(), list_.sort.key.get(),
                             list_.sort.ascending.get());
    }};
};

}  // namespace tessarin::components
