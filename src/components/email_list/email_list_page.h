#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "components/common/email_outcome.h"
#include "components/common/email_rows.h"
#include "components/common/shared_values.h"
#include "components/common/split_pane.h"
#include "components/email_list/email_list_store.h"
#include "routes/route.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/event.h"
#include "ui/engine/node.h"
#include "ui/engine/router.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// A page that shows a message list in an EmailListStore, with a reading
// pane beside or below it as the split mode says. It holds the parts both
// list pages draw and answer alike: the scrolled rows, the reading pane,
// the split around them, and the keys that move and open the selection.
// A page adds where its rows come from and what it shows above them.
// Instantiated for the folder view's and the saved-search results' props.
template <class Props>
class EmailListPage : public ui::Component<Props> {
protected:
    // `loading`: whether the rows count as loading before the first load starts.
    explicit EmailListPage(bool loading);

    // Subscribes the render.
    SplitLayout layout() const { return SplitLayout::of(split_mode_.mode()); }
    bool split_on() const { return split_mode_.mode() != SplitMode::off; }

    // The scroll container of the rows: `container` first (its class and
    // marks), then the scroll wiring; `notes` (a status line, a banner) stand
    // above the rows, an empty node keeping its place.
    ui::Node rows_view(std::vector<ui::Item> container, std::vector<ui::Node> notes,
                       const EmailRowOrder& order, bool use_split,
                       const ui::Callback<std::int64_t, double, double>& on_context_menu) const;
    // The selected message, or a hint to select one.
    ui::Node reading_pane() const;
    // The page's focusable root: `list` with the divider and the reading pane
    // as `layout` places them. `handlers` (keys, the pointer) follow the
    // root's class, focus and mount; `also_dragging`: another drag of the
    // page runs, so the root shows the dragging state as well.
    ui::Node split_page(SplitLayout layout, bool also_dragging, std::vector<ui::Item> handlers,
                        ui::Node list) const;

    // The keys both lists answer alike: ArrowDown and ArrowUp move the
    // selection among `order`; Enter opens the selected message on its own
    // page where there is no reading pane; Escape empties the search text,
    // else the selection, and takes the focus away. Whether it was one of them.
    bool list_key(const ui::Event& e, const std::vector<std::size_t>& order) const;
    // The root's key listeners: `on_key` hears the keys pressed inside the
    // page, their default actions prevented as `prevent` says, and the keys
    // that land on the body once the focus has gone (Escape takes it away),
    // so that the list answers them without a click.
    std::vector<ui::Item> key_listeners(std::function<void(const ui::Event&)> on_key,
                                        std::vector<ui::KeyMatch> prevent) const;
    // Gives the keyboard to the rows' scroll box (once it is there): the
    // arrows reach the page from it, and the page keys scroll it.
    void focus_rows() const;
    // A mouse move over the page while the divider is dragged.
    void move_divider(const ui::Event& e, bool side_by_side) const;
    // Mouse up over the page: ends a drag of the divider.
    void release_divider() const;

    EmailListStore list_;
    SplitPane split_;
    SplitPaneMode split_mode_;
    std::optional<ui::Navigator<routes::Route>> nav_;
    ui::TaskSlot measure_slot_;
    mutable bool rows_focus_wanted_ = false;

    ui::Callback<std::int64_t> on_select_;
    ui::Callback<> on_close_;
    ui::Callback<EmailOutcome> on_outcome_;
};

extern template class EmailListPage<routes::Route::FolderView>;
extern template class EmailListPage<routes::Route::FilterView>;

}  // namespace tessarin::components
