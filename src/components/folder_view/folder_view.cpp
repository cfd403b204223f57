/*
 * Runs the page of one mail folder: search box, pager, sortable and resizable columns, message
 * rows and a context menu. A change of account or folder clears the list's store, then starts two
 * tasks side by side, one for the first page and one to synchronise. Keys, mouse and buttons
 * change signals or start tasks; FolderRows writes what it reads into the store, and render draws
 * from there. The flag search_loaded chooses between pages sorted by the back end and the whole
 * folder filtered here, so it must be set before the task that relies on it starts.
 */
#include "components/folder_view/folder_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "components/common/menu_place.h"
#include "components/common/still_waiting.h"
#include "server_fns/emails.h"
#include "server_fns/folders.h"
#include "ui/engine/html.h"
#include "ui/engine/script.h"
#include "ui/engine/server_data.h"

namespace tessarin::components {

using namespace tessarin::ui;
using models::EmailSummary;
using routes::Route;

namespace {

const char* kMenuButton = "w-full text-left px-4 py-2 text-sm hover:bg-gray-100";

}  // namespace

// An id that does not parse counts as folder 0, so callers always have a number to ask with.
std::int64_t folder_number(std::string_view folder_id) {
    return routes::parse_id(folder_id).value_or(0);
}

// Pages count from 1; page 0 would wrap the unsigned subtraction. With 120 messages, page 3 gives
// min(120, 101) and min(120, 150), so "101–120 of 120". A page past the end is held to the total:
// page 4 reads "120–120 of 120".
std::string position_text(std::uint32_t page, std::int32_t total) {
    if (total <= 0) return "0 of 0";
    const auto t = static_cast<std::uint32_t>(total);
    const std::uint32_t first = std::min(t, page * kEmailsPerPage - (kEmailsPerPage - 1));
    const std::uint32_t last = std::min(t, page * kEmailsPerPage);
    return fmt::format("{}–{} of {}", first, last, total);
}

// Counts the rows in hand instead of the folder's stored total, so the text fits the list even
// when that total is out of date.
std::string whole_folder_text(std::size_t rows) {
    if (rows == 0) return "0 of 0";
    return fmt::format("1–{} of {}", rows, rows);
}

// A full last page has no successor: with 100 messages, page 1 gives 50 < 100 and page 2 gives 100
// < 100, which is false.
bool has_next_page(std::uint32_t page, std::int32_t total) {
    // A count that is not positive has no pages; cast to unsigned it would
    // look like a huge folder.
    return total > 0 && page * kEmailsPerPage < static_cast<std::uint32_t>(total);
}

// The callbacks are made once and kept, so each render passes the same ones on to the headers and
// handles, whose props are comparable.
FolderViewPage::FolderViewPage() : EmailListPage(false) {
    on_select_ = [this](std::int64_t id) {
        menu_.error.clear();
        list_.selection.selected.set(id);
    };
    on_context_menu_ = [this](std::int64_t id, double x, double y) {
        menu_.error.clear();
        // The count goes into the menu's key, so opening it again on the same message still makes
        // a new element, which is mounted and measured afresh. `placed` is cleared before the
        // email is set, so the menu starts out invisible.
        ++menu_.openings;
        menu_.placed.set(false);
        menu_.email.set(id);
        menu_.pos.set({x, y});
    };
    on_sort_ = [this](const std::string& column) { sort_by(column); };
    on_resize_start_ = [this](ColumnResize drag) { columns_.resize.set(std::move(drag)); };
    // Account and folder are watched as one pair: the same folder number under another account is
    // another folder.
    watch([this] { return std::pair(props().account_id, props().folder_id); },
          [this](const auto&) { open_folder(); });
    watch([this] { return list_.search.get(); }, [this](const std::string&) { search_check(); });
}

// --- loading --------------------------------------------------------------

void FolderViewPage::open_folder() const {
    // Opened from a link, the folder has the keyboard, not the link.
    focus_rows();
    menu_.error.clear();
    // Has to come before the tasks below: it empties the store they write to and clears
    // search_loaded, which would make first_page drop its rows.
    folder_rows_.opened();
    // Whatever the previous folder still waits for must not land here.
    search_slot_.cancel();
    // Account, folder and sort are copied when the task starts, so it goes on asking for this
    // folder even if the props change while it waits. Page loads and the End key use this slot
    // too, so the newest of them decides what the list shows.
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), key = list_.sort.key.peek(),
           asc = list_.sort.ascending.peek()]() -> Task<void> {
              RenderHold loading(this);
              co_await folder_rows_.first_page(account, f, key, asc);
          });
    // Synchronising has its own slot, so a page load does not displace it. The rows the back end
    // already holds can show while the mail server is still being asked.
    spawn(sync_slot_, [this, account = props().account_id, f = folder()] {
        return folder_rows_.synchronise(account, f, false);
    });
}

void FolderViewPage::load_page(std::uint32_t page) const {
    spawn(list_slot_, [this, account = props().account_id, f = folder(), page,
                       key = list_.sort.key.peek(), asc = list_.sort.ascending.peek()] {
        return folder_rows_.page(account, f, page, key, asc);
    });
}

void FolderViewPage::load_to_end() const {
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), key = list_.sort.key.peek(),
           asc = list_.sort.ascending.peek()]() -> Task<void> {
              const auto last = co_await folder_rows_.all_for_end(account, f, key, asc);
              // No id means the read failed, a search took over or the folder is empty; there is
              // no row to scroll to.
              if (!last) co_return;
              // The last row must be in the document by the time the scroll looks for it.
              const auto& shown = *displayed_.peek();
              const auto& msgs = *list_.rows.peek();
              // k is a place on the screen and shown[k] the message's index in the store; reveal
              // wants the place. The search runs from the bottom because the wanted row was last
              // in the sort. Testing k before lowering it means that an empty list takes no step
              // and the unsigned count cannot wrap inside the loop.
              for (std::size_t k = shown.size(); k-- > 0;) {
                  if (msgs[shown[k]].id == *last) {
                      list_.scroll.reveal(k, shown.size());
                      break;
                  }
              }
              // The row is made by the flush these rows cause; it scrolls into view
              // once its element is there.
              list_.selection.elements.scroll_to(*last);
          });
}

void FolderViewPage::search_check() const {
    // Another text shows other rows: from their top.
    list_.scroll.reset();
    // Only the change between an empty and a filled box loads anything. Typing "a" and then "ab"
    // reads the whole folder once, at "a"; the second letter only filters the rows again.
    const bool was = search_was_empty_;
    const bool empty = list_.search.peek().empty();
    search_was_empty_ = empty;
    if (!empty && was) {
        // Set before the task starts: all_for_search drops its rows if the flag is off when they
        // arrive, and a page still on its way is dropped because it is on.
        list_.paging.search_loaded.set(true);
        spawn(search_slot_, [this, account = props().account_id, f = folder()] {
            return folder_rows_.all_for_search(account, f);
        });
    } else if (empty && !was) {
        search_slot_.cancel();
        // Cleared before load_page, since a page that arrives while the flag is set is thrown
        // away.
        list_.paging.search_loaded.set(false);
        list_.from_first_page();
        load_page(1);
    }
}

void FolderViewPage::sort_by(const std::string& column) const {
    // Comes first because load_page copies the sort from the store at the moment it is called.
    list_.sort_by(column);
    // A local re-sort shows its first rows now; a reload when its page arrives.
    if (list_.paging.search_loaded.peek()) {
        list_.scroll.reset();
        return;
    }
    list_.from_first_page();
    load_page(1);
}

void FolderViewPage::go_to_page(std::uint32_t page) const {
    // The number changes at once, before the rows arrive, so two quick clicks on the next arrow go
    // from page 1 to page 3, and the load for page 3 takes the slot from the one for page 2.
    list_.paging.page.set(page);
    load_page(page);
}

void FolderViewPage::start_sync() const {
    // A second press while a synchronisation runs does nothing, where opening a folder starts a
    // new one regardless.
    if (!folder_rows_.syncing.begin()) return;
    spawn(sync_slot_, [this, account = props().account_id, f = folder()] {
        return folder_rows_.synchronise(account, f, true);
    });
}

// --- flag and delete ------------------------------------------------------

// The context menu's actions land as the reading pane's do; a failure is
// shown where the menu stood, and the row stays as it was.
Task<void> FolderViewPage::set_flagged(std::int64_t id, bool value,
                                       std::pair<double, double> at) const {
    auto done = co_await server_fns::set_flag(props().account_id, id, "flagged", value);
    if (done) {
        // The store learns of the new flag only after the back end has accepted it, so the row
        // never shows a star that was refused.
        list_.apply({.kind = EmailOutcome::Kind::flagged, .email_id = id, .value = value});
        co_return;
    }
    // Set before the error is shown, because the note is drawn and measured from this position.
    menu_.error_pos.set(at);
    co_await menu_.error.show(
        fmt::format("Could not {}: {}", value ? "star" : "unstar", failure_words(done.error())));
}

// Works as set_flagged does: the row leaves the list only when the back end reports the message
// deleted. `at` is where the menu stood at the click, for the error note.
Task<void> FolderViewPage::remove(std::int64_t id, std::pair<double, double> at) const {
    auto done = co_await server_fns::delete_email(props().account_id, id);
    if (done) {
        list_.apply({.kind = EmailOutcome::Kind::removed, .email_id = id});
        co_return;
    }
    menu_.error_pos.set(at);
    co_await menu_.error.show(fmt::format("Could not delete: {}", failure_words(done.error())));
}

Task<void> FolderViewPage::place_context_menu(ElementRef menu) const {
    // The menu is mounted invisible, measured, moved inside the window and only then shown.
    // Setting `placed` before the position would let it appear at the pointer and jump.
    auto inside = co_await place_at_point(menu, menu_.pos.peek().first, menu_.pos.peek().second);
    if (inside && *inside != menu_.pos.peek()) menu_.pos.set(*inside);
    // A menu that could not be measured is still shown, where it was opened.
    menu_.placed.set(true);
}

Task<void> FolderViewPage::place_menu_error(ElementRef note) const {
    const auto at = menu_.error_pos.peek();
    auto inside = co_await place_at_point(note, at.first, at.second);
    // The note is visible while it is being measured, unlike the menu, so only its position needs
    // correcting. A note that cannot be measured stays at the point of the click.
    if (inside && *inside != menu_.error_pos.peek()) menu_.error_pos.set(*inside);
}

// --- keys and the pointer -------------------------------------------------

void FolderViewPage::on_key(const Event& e) const {
    const std::string& key = e.key;
    if (key == "Escape") {
        // An open menu uses up the Escape. With none open the key goes on to list_key like the
        // others.
        if (menu_.email.peek()) {
            menu_.email.set(std::nullopt);
            return;
        }
    }
    if (key == "/" || (key == "f" && (e.ctrl || e.meta))) {
        search_box_.focus();
        return;
    }
    if (key != "Home" && key != "End") {
        list_key(e, *displayed_.peek());
        return;
    }
    if (key == "End" && list_.paging.has_more.peek() && !list_.paging.search_loaded.peek()) {
        // The last row of the folder may lie pages ahead: load all of it.
        load_to_end();
        return;
    }
    // Home comes here directly. End does so once there is nothing more to load or a search already
    // holds the whole folder, so the last row in hand is the true last one.
    list_.selection.move(key, *list_.rows.peek(), *displayed_.peek(), list_.scroll);
}

void FolderViewPage::on_mouse_move(const Event& e) const {
    move_divider(e, split_mode_.peek() == SplitMode::vertical);
    if (const auto& drag = columns_.resize.peek()) {
        const double w = resized_width(*drag, e.client_x);
        // Subject has no width of its own: it fills what From, To and Date leave, so there is no
        // drag to follow for it.
        if (drag->column == "from") {
            columns_.from.set(w);
        } else if (drag->column == "to") {
            columns_.to.set(w);
        } else if (drag->column == "date") {
            columns_.date.set(w);
        }
    }
}

void FolderViewPage::on_mouse_up() const {
    release_divider();
    // Written only when a drag is running, so an ordinary click leaves the signal alone.
    if (columns_.resize.peek()) columns_.resize.set(std::nullopt);
}

// --- markup ---------------------------------------------------------------

Node FolderViewPage::toolbar() const {
    const bool syncing = folder_rows_.syncing.get();
    std::optional<Node> pager;
    // A search has no pages, as the whole folder is already in hand, so the pager is left out
    // while one is on.
    if (!list_.paging.search_loaded.get()) {
        const std::uint32_t page = list_.paging.page.get();
        const std::int32_t total = list_.paging.total.get();
        // After the End key has loaded everything, the pager counts the rows held and both arrows
        // are off.
        const bool whole_folder = list_.paging.whole_folder.get();
        const char* nav_button =
            "p-1 rounded hover:bg-gray-200 disabled:opacity-30 disabled:hover:bg-transparent";
        pager = div(
            {cls("flex items-center gap-1 text-sm text-gray-600 ml-2"), data("part", "pager")},
            span({cls("whitespace-nowrap")}, whole_folder
                                                 ? whole_folder_text(list_.rows.get()->size())
                                                 : position_text(page, total)),
            button({cls(nav_button), disabled(page == 1 || whole_folder), on_click([this] {
                        // The state is read again at the click: a search or an End load may have
                        // begun since this button was drawn, and a page would then replace the
                        // whole folder.
                        const std::uint32_t p = list_.paging.page.peek();
                        if (p <= 1 || list_.paging.search_loaded.peek() ||
                            list_.paging.whole_folder.peek())
                            return;
                        go_to_page(p - 1);
                    })},
                   i({cls("fa-solid fa-chevron-left text-xs")})),
            button({cls(nav_button), disabled(whole_folder || !has_next_page(page, total)),
                    on_click([this] {
                        // Checked with the current page and total, not the ones drawn, so quick
                        // clicks cannot run past the last page.
                        const std::uint32_t p = list_.paging.page.peek();
                        if (!has_next_page(p, list_.paging.total.peek()) ||
                            list_.paging.search_loaded.peek() || list_.paging.whole_folder.peek())
                            return;
                        go_to_page(p + 1);
                    })},
                   i({cls("fa-solid fa-chevron-right text-xs")})));
    }
    return div(
        {cls("flex items-center gap-2 p-3 border-b border-gray-200 bg-white flex-wrap"),
         data("part", "toolbar")},
        input(
            {type("text"),
             cls("flex-1 px-3 py-1.5 text-sm border border-gray-300 rounded-lg focus:outline-none "
                 "focus:ring-2 focus:ring-blue-500"),
             placeholder("Search... (from: to: subject:)"), value(list_.search.get()),
             on_mounted([this](const ElementRef& r) { search_box_ = r; }),
             on_input([this](const Event& e) { list_.search.set(e.value); })}),
        button(
            {cls("px-3 py-1.5 text-sm bg-gray-100 hover:bg-gray-200 rounded-lg transition-colors "
                 "disabled:opacity-50"),
             disabled(syncing), on_click([this] { start_sync(); })},
            syncing ? i({cls("fa-solid fa-arrows-rotate fa-spin mr-1")})
                    : i({cls("fa-solid fa-arrows-rotate mr-1")}),
            syncing ? folder_rows_.sync_status.get() : std::string("Sync")),
        std::move(pager));
}

Node FolderViewPage::header_row() const {
    // `var` names one of the CSS variables that render sets on the list. Subject is given none and
    // so takes the remaining width.
    auto header = [this](const char* title, const char* column, std::optional<std::string> var) {
        return component<ColumnHeader>({.title = title,
                                        .column = column,
                                        .sorted = list_.sort.key.get() == column,
                                        .ascending = list_.sort.ascending.get(),
                                        .on_sort = on_sort_,
                                        .width_var = std::move(var)});
    };
    // The current width goes in with the handle and becomes the drag's starting width, so a second
    // drag carries on from where the first one ended.
    auto handle = [this](const char* column, double width) {
        return component<ColResizeHandle>(
            {.column = column, .width = width, .on_start = on_resize_start_});
    };
    return div({cls("flex items-center px-3 py-1 border-b border-gray-300 bg-gray-50 text-xs "
                    "font-semibold text-gray-500 select-none"),
                data("part", "column-headers")},
               span({cls("w-4 flex-shrink-0")}), header("From", "from", "col-from"),
               handle("from", columns_.from.get()), header("To", "to", "col-to"),
               handle("to", columns_.to.get()), header("Subject", "subject", std::nullopt),
               handle("date", columns_.date.get()), header("Date", "date", "col-date"));
}

Node FolderViewPage::list(const EmailRowOrder& rows) const {
    const bool syncing = folder_rows_.syncing.get();
    // There are always two entries, blank or not, so a note keeps its place among the children
    // when the other one comes or goes.
    std::vector<Node> notes(2);
    if (syncing) {
        notes[0] =
            div({cls("flex items-center gap-2 px-4 py-2 bg-blue-50 border-b border-blue-100 "
                     "text-sm text-blue-700")},
                div({cls("animate-spin w-4 h-4 border-2 border-blue-600 border-t-transparent "
                         "rounded-full")}),
                "Syncing emails...",
                component<StillWaiting>({.text = "Still waiting for the mail back end...",
                                         .classes = "text-blue-600"}));
    }
    // During a synchronisation an empty list says nothing yet, since rows may still arrive. The
    // load error shows only when the store itself is empty; a search that matches none of the
    // loaded messages gets the plain note.
    if (rows->empty() && !syncing) {
        if (const auto& error = list_.rows_load.get().error; error && list_.rows.get()->empty()) {
            notes[1] =
                div({cls("flex items-center justify-center h-full px-4 text-center text-red-600 "
                         "text-sm break-words")},
                    *error);
        } else {
            notes[1] = div({cls("flex items-center justify-center h-full text-gray-400 text-sm")},
                           "No emails in this folder");
        }
    }
    return rows_view({cls("flex-1 overflow-y-auto bg-white email-scroll-container")},
                     std::move(notes), rows, split_on(), on_context_menu_);
}

Node FolderViewPage::context_menu() const {
    const auto id = menu_.email.get();
    if (!id) return none();
    const auto [x, y] = menu_.pos.get();
    const auto& msgs = *list_.rows.get();
    auto it =
        std::find_if(msgs.begin(), msgs.end(), [&](const EmailSummary& e) { return e.id == *id; });
    // Looked up in the current rows at each render, so the entry reads Star or Unstar as the row
    // now stands. A message no longer in the list counts as not flagged.
    const bool flagged = it != msgs.end() && it->is_flagged;
    // The click handlers outlive this call, so they capture the plain number and not a reference
    // to the local id.
    const std::int64_t mid = *id;
    auto close = [this] { menu_.email.set(std::nullopt); };
    return fragment(
        div({cls("fixed inset-0 z-40"), on_mousedown(close)}).keyed("backdrop"),
        // Measured at the pointer, the menu keeps its own width even where
        // the window's edge is closer: a column as wide as its widest entry.
        div({cls(menu_.placed.get()
                     ? "fixed z-50 bg-white border border-gray-200 rounded shadow-lg py-1 "
                       "flex flex-col w-max"
                     : "fixed z-50 bg-white border border-gray-200 rounded shadow-lg py-1 "
                       "flex flex-col w-max invisible"),
             data("part", "context-menu"), style(fmt::format("left: {}px; top: {}px;", x, y)),
             on_mounted([this](const ElementRef& menu) {
                 // The slot lets the measuring of a newer menu take over from one that has since
                 // been replaced.
                 spawn(menu_slot_, [this, menu] { return place_context_menu(menu); });
             })},
            button({cls(kMenuButton), on_click([this, mid, close] {
                        // Without a navigator the click only closes the menu.
                        close();
                        if (nav_)
                            nav_->push(
                                Route::ComposeReply{props().account_id, fmt::format("{}", mid)});
                    })},
                   i({cls("fa-solid fa-reply mr-2 text-gray-500")}), "Reply"),
            button({cls(kMenuButton), on_click([this, mid, close] {
                        close();
                        if (nav_)
                            nav_->push(
                                Route::ComposeForward{props().account_id, fmt::format("{}", mid)});
                    })},
                   i({cls("fa-solid fa-share mr-2 text-gray-500")}), "Forward"),
            button({cls(kMenuButton), on_click([this, mid, flagged, close] {
                        close();
                        // The position is copied at the click, because another menu may have
                        // opened elsewhere by the time a failure is reported. No slot is used, so
                        // starring one message does not displace an action still waiting on
                        // another.
                        spawn([this, mid, flagged, at = menu_.pos.peek()] {
                            return set_flagged(mid, !flagged, at);
                        });
                    })},
                   i({cls("fa-solid fa-star mr-2 text-yellow-500")}), flagged ? "Unstar" : "Star"),
            div({cls("border-t border-gray-200 my-1")}),
            button({cls(std::string(kMenuButton) + " text-red-600"), on_click([this, mid, close] {
                        close();
                        // Like the star action, this copies the position and runs without a slot,
                        // so several deletions can be under way together.
                        spawn([this, mid, at = menu_.pos.peek()] { return remove(mid, at); });
                    })},
                   i({cls("fa-solid fa-trash mr-2")}), "Delete"))
            .keyed(fmt::format("menu-{}", menu_.openings)));
}

// The key holds the error's serial number, so a second failure gets an element of its own, which
// is mounted and measured anew even if the first note is still up.
Node FolderViewPage::menu_error() const {
    const auto& error = menu_.error.get();
    if (!error) return none();
    const auto [x, y] = menu_.error_pos.get();
    // Clicks go through it to the rows beneath.
    return div({cls("fixed z-50 max-w-xs px-3 py-2 text-sm text-red-600 bg-red-50 border "
                    "border-red-200 rounded shadow-lg break-words pointer-events-none"),
                data("part", "action-error"), style(fmt::format("left: {}px; top: {}px;", x, y)),
                on_mounted([this](const ElementRef& note) {
                    spawn(menu_error_slot_, [this, note] { return place_menu_error(note); });
                })},
               error->text)
        .keyed(fmt::format("menu-error-{}", error->serial));
}

Node FolderViewPage::render() const {
    const auto layout = this->layout();
    const auto& rows = displayed_.get();

    // The widths stand on the list's outer element as CSS variables, so one drag step changes a
    // single style string and the header titles follow it.
    const std::string list_style = fmt::format(
        "{} --col-from: {}px; --col-to: {}px; --col-date: {}px;", split_.list_size(layout),
        columns_.from.get(), columns_.to.get(), columns_.date.get());

    // Ctrl and Meta with f are listed separately because on_key accepts either one, as well as the
    // slash, to reach the search box.
    std::vector<Item> handlers =
        key_listeners([this](const Event& e) { on_key(e); }, {{.key = "/"},
                                                              {.key = "f", .ctrl = true},
                                                              {.key = "f", .meta = true},
                                                              {.key = "ArrowDown"},
                                                              {.key = "ArrowUp"},
                                                              {.key = "Home"},
                                                              {.key = "End"}});
    // Moves may be merged here because a column's width depends only on the drag's start and the
    // latest pointer position; the steps between do not count.
    handlers.push_back(
        on_mousemove([this](const Event& e) { on_mouse_move(e); }, {.coalesce = true}));
    handlers.push_back(on_mouseup([this] { on_mouse_up(); }));
    // The menu and the error note stand beside the split page, not inside the scrolling list,
    // since both are placed by window coordinates. The second argument tells the page whether a
    // column is being dragged.
    return fragment(split_page(layout, columns_.resize.get().has_value(), std::move(handlers),
                               div({cls(SplitPane::list_class(layout)), style(list_style)},
                                   toolbar(), header_row(), list(rows))),
                    context_menu(), menu_error());
}

}  // namespace tessarin::components
