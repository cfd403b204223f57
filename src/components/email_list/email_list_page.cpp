/*
 * Supplies the parts that the folder page and the filter page share: the scrolling rows, the split
 * layout with its reading pane, keyboard handling and divider dragging. A selection made in the
 * rows goes through on_select_ into the selected signal, which reading_pane reads to choose the
 * message to show; outcomes reported by that panel come back through on_outcome_ and are applied
 * to the same list_. Rendering reads the signals with get, while the key handlers use peek. The
 * rows must be mounted before they can be focused, so an early focus request is held until the
 * mount hook runs.
 */
#include "components/email_list/email_list_page.h"

#include <fmt/format.h>

#include <utility>

#include "components/reader/email_view.h"
#include "ui/engine/html.h"
#include "ui/engine/script.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

// Both context lookups may find nothing: split_mode_ then keeps the value it was constructed with,
// and nav_ stays empty, which is why list_key tests it before pushing a route.
template <class Props>
EmailListPage<Props>::EmailListPage(bool loading) : list_(loading) {
    if (auto mode = this->template find_context<SplitPaneMode>()) split_mode_ = *mode;
    nav_ = this->template find_context<Navigator<Route>>();
    on_select_ = [this](std::int64_t id) { list_.selection.selected.set(id); };
    on_close_ = [this] { list_.selection.selected.set(std::nullopt); };
    on_outcome_ = [this](EmailOutcome outcome) { list_.apply(outcome); };
}

template <class Props>
Node EmailListPage<Props>::rows_view(
    std::vector<Item> container, std::vector<Node> notes, const EmailRowOrder& order,
    bool use_split, const Callback<std::int64_t, double, double>& on_context_menu) const {
    // Focusable, so that a click among the rows leaves the keyboard here and
    // the page keys scroll the rows; the keys still bubble to the page.
    container.push_back(tabindex("-1"));
    // The scroll state gets the element first, since the measuring that follows depends on it. The
    // exchange uses up a pending focus request, so a later remount does not take the focus again.
    container.push_back(on_mounted([this](const ElementRef& r) {
        list_.scroll.mounted(r);
        if (std::exchange(rows_focus_wanted_, false)) r.focus();
        this->spawn(measure_slot_, [this] { return list_.scroll.measure(); });
    }));
    container.push_back(
        on_scroll([this](const Event& e) { list_.scroll.on_scroll(e); }, {.coalesce = true}));
    return div(std::move(container), std::move(notes),
               component<EmailRows>({.account_id = this->props().account_id,
                                     .emails = list_.rows.get(),
                                     .order = order,
                                     .use_split = use_split,
                                     .selected = list_.selection.selector,
                                     .on_select = on_select_,
                                     .on_context_menu = on_context_menu,
                                     .scroll = list_.scroll,
                                     .elements = list_.selection.elements}));
}

template <class Props>
Node EmailListPage<Props>::reading_pane() const {
    // The test is for an empty optional, so a message with id 0 would still count as selected.
    const auto selected = list_.selection.selected.get();
    if (!selected) {
        return div({cls("flex-1 flex items-center justify-center text-gray-400 text-sm")},
                   "Select an email to read");
    }
    return component<EmailViewPanel>({.account_id = this->props().account_id,
                                      .email_id = *selected,
                                      .on_close = on_close_,
                                      .on_outcome = on_outcome_});
}

// The three extra places reserved are for the class, the tabindex and the mount hook; two
// handlers, for example, make five items. The pane is built with the split off too, but then holds
// none().
template <class Props>
Node EmailListPage<Props>::split_page(SplitLayout layout, bool also_dragging,
                                      std::vector<Item> handlers, Node list) const {
    std::vector<Item> root;
    root.reserve(handlers.size() + 3);
    root.push_back(cls(split_.root_class(layout, also_dragging)));
    root.push_back(tabindex("0"));
    root.push_back(on_mounted([this](const ElementRef& r) { split_.mounted(r); }));
    for (auto& h : handlers) root.push_back(std::move(h));
    return div(std::move(root), std::move(list), split_.divider(layout),
               split_.pane(layout, layout.split ? reading_pane() : none()));
}

// Returns whether the key was one of the list's, not whether it had an effect: Enter gives true
// even when nothing is selected or the split is on.
template <class Props>
bool EmailListPage<Props>::list_key(const Event& e, const std::vector<std::size_t>& order) const {
    const std::string& key = e.key;
    if (key == "ArrowDown" || key == "ArrowUp") {
        list_.selection.move(key, *list_.rows.peek(), order, list_.scroll);
        return true;
    }
    if (key == "Enter") {
        const auto selected = list_.selection.selected.peek();
        // With the split on, the reading pane already shows the selection, so Enter opens a page
        // only when it is off. The route carries the id as text: 42 becomes "42".
        if (split_mode_.peek() == SplitMode::off && selected && nav_) {
            nav_->push(Route::EmailView{this->props().account_id, fmt::format("{}", *selected)});
        }
        return true;
    }
    if (key == "Escape") {
        // Escape works in two steps: the first press clears a search and keeps the selection, and
        // the next one, with the search empty, clears the selection.
        if (!list_.search.peek().empty()) {
            list_.search.set(std::string());
        } else {
            list_.selection.selected.set(std::nullopt);
        }
        run_script("document.activeElement?.blur()");
        return true;
    }
    return false;
}

// The first listener copies on_key and the second moves it, so their order matters: moved first,
// it would leave the other an empty function.
template <class Props>
std::vector<Item> EmailListPage<Props>::key_listeners(std::function<void(const Event&)> on_key,
                                                      std::vector<KeyMatch> prevent) const {
    std::vector<Item> listeners;
    listeners.push_back(on_keydown([on_key](const Event& e) { on_key(e); },
                                   {.stop_propagation = true, .prevent_keys = std::move(prevent)}));
    // The keys pressed inside the page stop there; those elsewhere (the
    // sidebar) are not the list's.
    listeners.push_back(on_window_keydown([on_key = std::move(on_key)](const Event& e) {
        // Key events target the body when no element has the focus, as after the blur in list_key,
        // so the list keeps answering keys then.
        if (e.target_tag == "body") on_key(e);
    }));
    return listeners;
}

// Without a mounted container the wish is only recorded; the mount hook in rows_view carries it
// out.
template <class Props>
void EmailListPage<Props>::focus_rows() const {
    if (const ElementRef& rows = list_.scroll.container()) {
        rows.focus();
    } else {
        rows_focus_wanted_ = true;
    }
}

// The coordinates are copied into the task, which therefore does not depend on the event outliving
// this call.
template <class Props>
void EmailListPage<Props>::move_divider(const Event& e, bool side_by_side) const {
    if (!split_.follows_pointer()) return;
    this->spawn(split_.moves, [this, x = e.client_x, y = e.client_y, side_by_side] {
        return split_.drag_to(x, y, side_by_side);
    });
}

template <class Props>
void EmailListPage<Props>::release_divider() const {
    // The list took another height: the window follows it.
    if (split_.release()) this->spawn(measure_slot_, [this] { return list_.scroll.measure(); });
}

// The member definitions are in this source file, so a page for another route needs its own
// instantiation here to link.
template class EmailListPage<Route::FolderView>;
template class EmailListPage<Route::FilterView>;

}  // namespace tessarin::components
