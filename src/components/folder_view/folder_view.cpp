#include "components/folder_view/folder_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "components/common/menu_place.h"
#include "components/common/still_waiting.h"
#include "components/reader/email_view.h"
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

constexpr const char* kBlurScript = "document.activeElement?.blur()";

const models::Folder* find_folder(const std::vector<models::Folder>& folders, std::int64_t id) {
    auto it = std::find_if(folders.begin(), folders.end(),
                           [id](const models::Folder& f) { return f.id == id; });
    return it == folders.end() ? nullptr : &*it;
}

const char* kMenuButton = "w-full text-left px-4 py-2 text-sm hover:bg-gray-100";

}  // namespace

std::int64_t folder_number(std::string_view folder_id) {
    return routes::parse_id(folder_id).value_or(0);
}

std::string position_text(std::uint32_t page, std::int32_t total) {
    if (total <= 0) return "0 of 0";
    const auto t = static_cast<std::uint32_t>(total);
    const std::uint32_t first = std::min(t, page * kEmailsPerPage - (kEmailsPerPage - 1));
    const std::uint32_t last = std::min(t, page * kEmailsPerPage);
    return fmt::format("{}–{} of {}", first, last, total);
}

std::string whole_folder_text(std::size_t rows) {
    if (rows == 0) return "0 of 0";
    return fmt::format("1–{} of {}", rows, rows);
}

bool has_next_page(std::uint32_t page, std::int32_t total) {
    // A count that is not positive has no pages; cast to unsigned it would
    // look like a huge folder.
    return total > 0 && page * kEmailsPerPage < static_cast<std::uint32_t>(total);
}

FolderViewPage::FolderViewPage() {
    if (auto mode = find_context<SplitPaneMode>()) split_mode_ = *mode;
    nav_ = find_context<Navigator<Route>>();
    on_select_ = [this](std::int64_t id) {
        menu_.error.clear();
        selection_.selected.set(id);
    };
    on_context_menu_ = [this](std::int64_t id, double x, double y) {
        menu_.error.clear();
        ++menu_.openings;
        menu_.placed.set(false);
        menu_.email.set(id);
        menu_.pos.set({x, y});
    };
    on_close_ = [this] { selection_.selected.set(std::nullopt); };
    on_sort_ = [this](const std::string& column) { sort_by(column); };
    on_resize_start_ = [this](ColumnResize drag) { columns_.resize.set(std::move(drag)); };
    on_outcome_ = [this](EmailOutcome outcome) { apply(outcome); };
    watch([this] { return std::pair(props().account_id, props().folder_id); },
          [this](const auto&) { open_folder(); });
    watch([this] { return search_text_.get(); }, [this](const std::string&) { search_check(); });
}

bool FolderViewPage::split_on() const { return split_mode_.mode() != "off"; }

void FolderViewPage::set_messages(std::vector<EmailSummary> rows) const {
    listing_.messages.set(std::make_shared<const std::vector<EmailSummary>>(std::move(rows)));
}

void FolderViewPage::take_page(std::vector<EmailSummary> rows) const {
    loads_.succeeded();
    listing_.whole_folder.set(false);
    set_messages(std::move(rows));
}

void FolderViewPage::apply(const EmailOutcome& outcome) const {
    auto copy = *listing_.messages.peek();
    if (!apply_outcome(copy, outcome)) return;
    set_messages(std::move(copy));
    if (outcome.kind != EmailOutcome::Kind::removed) return;
    // The message left the folder: the count shown drops with it.
    if (const std::int32_t total = listing_.total.peek(); total > 0) listing_.total.set(total - 1);
    if (selection_.selected.peek() == outcome.email_id) selection_.selected.set(std::nullopt);
}

const EmailRowOrder& FolderViewPage::displayed() const {
    return display_.rows(listing_.messages.peek(), search_text_.peek(), sort_.key.peek(),
                         sort_.ascending.peek());
}

// --- loading --------------------------------------------------------------

void FolderViewPage::open_folder() const {
    menu_.error.clear();
    set_messages({});
    loads_.succeeded();
    listing_.whole_folder.set(false);
    // The previous folder's count would stand beside this folder's rows
    // until (or, when the back end is away, instead of) its own.
    listing_.total.set(0);
    selection_.selected.set(std::nullopt);
    listing_.page.set(1);
    listing_.has_more.set(true);
    listing_.search_loaded.set(false);
    reset_scroll();
    // Whatever the previous folder still waits for must not land here.
    search_slot_.cancel();
    const std::string account = props().account_id;
    const std::int64_t f = folder();
    const std::string key = sort_.key.peek();
    const bool asc = sort_.ascending.peek();
    spawn(list_slot_, [this, account, f, key, asc] { return initial_load(account, f, key, asc); });
    spawn(sync_slot_, [this] { return synchronise(false); });
}

Task<void> FolderViewPage::initial_load(std::string account, std::int64_t f, std::string key,
                                        bool asc) const {
    RenderHold loading(this);
    auto rows = co_await server_fns::list_emails(account, f, 1, kEmailsPerPage, key, asc);
    // A search that started meanwhile holds the whole folder; a page would cut it short.
    if (rows && !listing_.search_loaded.peek()) {
        listing_.has_more.set(rows->size() == kEmailsPerPage);
        take_page(std::move(*rows));
    } else if (!rows) {
        loads_.failed(fmt::format("Could not load emails: {}", rows.error().text()));
    }
    auto folders = co_await folder_lists_.read(account);
    if (folders) {
        if (const auto* found = find_folder(*folders, f)) listing_.total.set(found->total_count);
    }
}

Task<void> FolderViewPage::load_page(std::string account, std::int64_t f, std::uint32_t page,
                                     std::string key, bool asc) const {
    auto rows = co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
    if (!rows) {
        loads_.failed(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    if (listing_.search_loaded.peek()) co_return;
    listing_.has_more.set(rows->size() == kEmailsPerPage);
    take_page(std::move(*rows));
    reset_scroll();
}

Task<void> FolderViewPage::load_all_for_search(std::string account, std::int64_t f) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows) {
        loads_.failed(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    if (!listing_.search_loaded.peek()) co_return;
    loads_.succeeded();
    set_messages(std::move(*rows));
    reset_scroll();
}

Task<void> FolderViewPage::load_all_for_end(std::string account, std::int64_t f, std::string key,
                                            bool asc) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows || listing_.search_loaded.peek()) co_return;
    listing_.has_more.set(false);
    sort_emails(*rows, key, asc);
    loads_.succeeded();
    listing_.whole_folder.set(true);
    if (rows->empty()) {
        set_messages({});
        co_return;
    }
    const std::int64_t last = rows->back().id;
    set_messages(std::move(*rows));
    selection_.selected.set(last);
    // The last row must be in the document by the time the scroll looks for it.
    const auto& shown = *displayed();
    const auto& msgs = *listing_.messages.peek();
    for (std::size_t k = shown.size(); k-- > 0;) {
        if (msgs[shown[k]].id == last) {
            scroll_.reveal(k, shown.size());
            break;
        }
    }
    // The row is made by the flush these rows cause; it scrolls into view
    // once its element is there.
    selection_.elements.scroll_to(last);
}

void FolderViewPage::search_check() const {
    // Another text shows other rows: from their top.
    reset_scroll();
    const bool was = search_was_empty_;
    const bool empty = search_text_.peek().empty();
    search_was_empty_ = empty;
    if (!empty && was) {
        listing_.search_loaded.set(true);
        spawn(search_slot_, [this, account = props().account_id, f = folder()] {
            return load_all_for_search(account, f);
        });
    } else if (empty && !was) {
        search_slot_.cancel();
        listing_.search_loaded.set(false);
        listing_.page.set(1);
        listing_.has_more.set(true);
        spawn(list_slot_,
              [this, account = props().account_id, f = folder(), key = sort_.key.peek(),
               asc = sort_.ascending.peek()] { return load_page(account, f, 1, key, asc); });
    }
}

void FolderViewPage::sort_by(const std::string& column) const {
    // A first click sorts by the column, ascending; another one reverses.
    if (sort_.key.peek() != column) {
        sort_.key.set(column);
        sort_.ascending.set(true);
    } else {
        sort_.ascending.set(!sort_.ascending.peek());
    }
    // A local re-sort shows its first rows now; a reload when its page arrives.
    if (listing_.search_loaded.peek()) {
        reset_scroll();
        return;
    }
    listing_.page.set(1);
    listing_.has_more.set(true);
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), key = sort_.key.peek(),
           asc = sort_.ascending.peek()] { return load_page(account, f, 1, key, asc); });
}

void FolderViewPage::go_to_page(std::uint32_t page) const {
    listing_.page.set(page);
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), page, key = sort_.key.peek(),
           asc = sort_.ascending.peek()] { return load_page(account, f, page, key, asc); });
}

void FolderViewPage::start_sync() const {
    if (!sync_.running.begin()) return;
    spawn(sync_slot_, [this] { return synchronise(true); });
}

Task<void> FolderViewPage::synchronise(bool manual) const {
    const std::string account = props().account_id;
    const std::int64_t f = folder();
    // The automatic synchronisation starts whether or not one runs.
    sync_.running.force();
    sync_.status.set("Syncing...");
    auto folders = co_await folder_lists_.read(account);
    const models::Folder* found = folders ? find_folder(*folders, f) : nullptr;
    if (found != nullptr) {
        const std::string path = found->path;
        (void)co_await server_fns::sync_folder(account, path);
        const std::string key = sort_.key.peek();
        const bool asc = sort_.ascending.peek();
        if (listing_.search_loaded.peek()) {
            // A search holds the whole folder: refresh all of it, not one page.
            auto rows = co_await server_fns::list_all_emails(account, f);
            if (rows && listing_.search_loaded.peek()) set_messages(std::move(*rows));
        } else {
            const std::uint32_t page = manual ? listing_.page.peek() : 1;
            auto rows =
                co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
            if (rows && !listing_.search_loaded.peek()) {
                listing_.has_more.set(rows->size() == kEmailsPerPage);
                if (!manual) listing_.page.set(1);
                take_page(std::move(*rows));
            }
        }
        auto again = co_await folder_lists_.read(account);
        if (again) {
            if (const auto* same = find_folder(*again, f)) listing_.total.set(same->total_count);
        }
    }
    sync_.status.set("");
    sync_.running.end();
}

// --- flag and delete ------------------------------------------------------

// The context menu's actions land as the reading pane's do; a failure is
// shown where the menu stood, and the row stays as it was.
Task<void> FolderViewPage::set_flagged(std::int64_t id, bool value,
                                       std::pair<double, double> at) const {
    auto done = co_await server_fns::set_flag(props().account_id, id, "flagged", value);
    if (done) {
        apply({.kind = EmailOutcome::Kind::flagged, .email_id = id, .value = value});
        co_return;
    }
    menu_.error_pos.set(at);
    co_await menu_.error.show(
        fmt::format("Could not {}: {}", value ? "star" : "unstar", failure_words(done.error())));
}

Task<void> FolderViewPage::remove(std::int64_t id, std::pair<double, double> at) const {
    auto done = co_await server_fns::delete_email(props().account_id, id);
    if (done) {
        apply({.kind = EmailOutcome::Kind::removed, .email_id = id});
        co_return;
    }
    menu_.error_pos.set(at);
    co_await menu_.error.show(fmt::format("Could not delete: {}", failure_words(done.error())));
}

Task<void> FolderViewPage::place_context_menu(ElementRef menu) const {
    auto inside = co_await place_at_point(menu, menu_.pos.peek().first, menu_.pos.peek().second);
    if (inside && *inside != menu_.pos.peek()) menu_.pos.set(*inside);
    // A menu that could not be measured is still shown, where it was opened.
    menu_.placed.set(true);
}

Task<void> FolderViewPage::place_menu_error(ElementRef note) const {
    const auto at = menu_.error_pos.peek();
    auto inside = co_await place_at_point(note, at.first, at.second);
    if (inside && *inside != menu_.error_pos.peek()) menu_.error_pos.set(*inside);
}

// --- keys and the pointer -------------------------------------------------

void FolderViewPage::reset_scroll() const { scroll_.reset(); }

void FolderViewPage::on_key(const Event& e) const {
    const std::string& key = e.key;
    if (key == "Escape") {
        if (menu_.email.peek()) {
            menu_.email.set(std::nullopt);
            return;
        }
        if (!search_text_.peek().empty()) {
            search_text_.set("");
        } else {
            selection_.selected.set(std::nullopt);
        }
        run_script(kBlurScript);
        return;
    }
    if (key == "/" || (key == "f" && (e.ctrl || e.meta))) {
        search_box_.focus();
        return;
    }
    if (key == "Enter") {
        if (!split_on() && selection_.selected.peek() && nav_) {
            nav_->push(Route::EmailView{props().account_id,
                                        fmt::format("{}", *selection_.selected.peek())});
        }
        return;
    }
    if (key != "ArrowDown" && key != "ArrowUp" && key != "Home" && key != "End") return;
    const auto& rows = *displayed();
    const auto& msgs = *listing_.messages.peek();
    if (key == "End" && listing_.has_more.peek() && !listing_.search_loaded.peek()) {
        // The last row of the folder may lie pages ahead: load all of it.
        spawn(list_slot_,
              [this, account = props().account_id, f = folder(), key = sort_.key.peek(),
               asc = sort_.ascending.peek()] { return load_all_for_end(account, f, key, asc); });
        return;
    }
    selection_.move(key, msgs, rows, scroll_);
}

void FolderViewPage::on_window_key(const Event& e) const {
    // Keys pressed inside the page reach on_key and stop there. After Escape
    // has taken the focus away, keys land on the body: the page still
    // answers them, so that the list stays usable without a click.
    if (e.target_tag == "body") on_key(e);
}

void FolderViewPage::on_mouse_move(const Event& e) const {
    if (split_.follows_pointer()) {
        const bool side_by_side = split_mode_.peek() == "vertical";
        spawn(split_.moves, [this, x = e.client_x, y = e.client_y, side_by_side] {
            return split_.drag_to(x, y, side_by_side);
        });
    }
    if (const auto& drag = columns_.resize.peek()) {
        const double w = resized_width(*drag, e.client_x);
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
    if (split_.release()) {
        // The list pane took another height: the window follows it.
        spawn(measure_slot_, [this] { return scroll_.measure(); });
    }
    if (columns_.resize.peek()) columns_.resize.set(std::nullopt);
}

// --- markup ---------------------------------------------------------------

Node FolderViewPage::toolbar() const {
    const bool syncing = sync_.running.get();
    std::optional<Node> pager;
    if (!listing_.search_loaded.get()) {
        const std::uint32_t page = listing_.page.get();
        const std::int32_t total = listing_.total.get();
        const bool whole_folder = listing_.whole_folder.get();
        const char* nav_button =
            "p-1 rounded hover:bg-gray-200 disabled:opacity-30 disabled:hover:bg-transparent";
        pager = div(
            {cls("flex items-center gap-1 text-sm text-gray-600 ml-2"), data("part", "pager")},
            span({cls("whitespace-nowrap")},
                 whole_folder ? whole_folder_text(listing_.messages.get()->size())
                              : position_text(page, total)),
            button({cls(nav_button), disabled(page == 1 || whole_folder), on_click([this] {
                        const std::uint32_t p = listing_.page.peek();
                        if (p <= 1 || listing_.search_loaded.peek() || listing_.whole_folder.peek())
                            return;
                        go_to_page(p - 1);
                    })},
                   i({cls("fa-solid fa-chevron-left text-xs")})),
            button({cls(nav_button), disabled(whole_folder || !has_next_page(page, total)),
                    on_click([this] {
                        const std::uint32_t p = listing_.page.peek();
                        if (!has_next_page(p, listing_.total.peek()) ||
                            listing_.search_loaded.peek() || listing_.whole_folder.peek())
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
             placeholder("Search... (from: to: subject:)"), value(search_text_.get()),
             on_mounted([this](const ElementRef& r) { search_box_ = r; }),
             on_input([this](const Event& e) { search_text_.set(e.value); })}),
        button(
            {cls("px-3 py-1.5 text-sm bg-gray-100 hover:bg-gray-200 rounded-lg transition-colors "
                 "disabled:opacity-50"),
             disabled(syncing), on_click([this] { start_sync(); })},
            syncing ? i({cls("fa-solid fa-arrows-rotate fa-spin mr-1")})
                    : i({cls("fa-solid fa-arrows-rotate mr-1")}),
            syncing ? sync_.status.get() : std::string("Sync")),
        std::move(pager));
}

Node FolderViewPage::header_row() const {
    auto header = [this](const char* title, const char* column, std::optional<std::string> var) {
        return component<ColumnHeader>({.title = title,
                                        .column = column,
                                        .sorted = sort_.key.get() == column,
                                        .ascending = sort_.ascending.get(),
                                        .on_sort = on_sort_,
                                        .width_var = std::move(var)});
    };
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
    const bool syncing = sync_.running.get();
    std::optional<Node> banner;
    if (syncing) {
        banner = div({cls("flex items-center gap-2 px-4 py-2 bg-blue-50 border-b border-blue-100 "
                          "text-sm text-blue-700")},
                     div({cls("animate-spin w-4 h-4 border-2 border-blue-600 border-t-transparent "
                              "rounded-full")}),
                     "Syncing emails...",
                     component<StillWaiting>({.text = "Still waiting for the mail back end...",
                                              .classes = "text-blue-600"}));
    }
    std::optional<Node> empty;
    if (rows->empty() && !syncing) {
        if (const auto& error = loads_.get().error; error && listing_.messages.get()->empty()) {
            empty =
                div({cls("flex items-center justify-center h-full px-4 text-center text-red-600 "
                         "text-sm break-words")},
                    *error);
        } else {
            empty = div({cls("flex items-center justify-center h-full text-gray-400 text-sm")},
                        "No emails in this folder");
        }
    }
    return div({cls("flex-1 overflow-y-auto bg-white email-scroll-container"),
                on_mounted([this](const ElementRef& r) {
                    scroll_.mounted(r);
                    spawn(measure_slot_, [this] { return scroll_.measure(); });
                }),
                on_scroll([this](const Event& e) { scroll_.on_scroll(e); }, {.coalesce = true})},
               std::move(banner), std::move(empty),
               component<EmailRows>({.account_id = props().account_id,
                                     .emails = listing_.messages.get(),
                                     .order = rows,
                                     .use_split = split_on(),
                                     .selected = selection_.selector,
                                     .on_select = on_select_,
                                     .on_context_menu = on_context_menu_,
                                     .scroll = scroll_,
                                     .elements = selection_.elements}));
}

Node FolderViewPage::reading_pane() const {
    const auto selected = selection_.selected.get();
    if (!selected) {
        return div({cls("flex-1 flex items-center justify-center text-gray-400 text-sm")},
                   "Select an email to read");
    }
    return component<EmailViewPanel>({.account_id = props().account_id,
                                      .email_id = *selected,
                                      .on_close = on_close_,
                                      .on_outcome = on_outcome_});
}

Node FolderViewPage::context_menu() const {
    const auto id = menu_.email.get();
    if (!id) return none();
    const auto [x, y] = menu_.pos.get();
    const auto& msgs = *listing_.messages.get();
    auto it =
        std::find_if(msgs.begin(), msgs.end(), [&](const EmailSummary& e) { return e.id == *id; });
    const bool flagged = it != msgs.end() && it->is_flagged;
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
                 spawn(menu_slot_, [this, menu] { return place_context_menu(menu); });
             })},
            button({cls(kMenuButton), on_click([this, mid, close] {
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
                        spawn([this, mid, flagged, at = menu_.pos.peek()] {
                            return set_flagged(mid, !flagged, at);
                        });
                    })},
                   i({cls("fa-solid fa-star mr-2 text-yellow-500")}), flagged ? "Unstar" : "Star"),
            div({cls("border-t border-gray-200 my-1")}),
            button({cls(std::string(kMenuButton) + " text-red-600"), on_click([this, mid, close] {
                        close();
                        spawn([this, mid, at = menu_.pos.peek()] { return remove(mid, at); });
                    })},
                   i({cls("fa-solid fa-trash mr-2")}), "Delete"))
            .keyed(fmt::format("menu-{}", menu_.openings)));
}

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
    const auto layout = SplitLayout::of(split_mode_.mode());
    // Read what the displayed rows depend on, so that a change re-renders.
    listing_.messages.get();
    search_text_.get();
    sort_.key.get();
    sort_.ascending.get();
    const auto& rows = displayed();

    const std::string root_class = split_.root_class(layout, columns_.resize.get().has_value());
    const std::string list_style = fmt::format(
        "{} --col-from: {}px; --col-to: {}px; --col-date: {}px;", split_.list_size(layout),
        columns_.from.get(), columns_.to.get(), columns_.date.get());

    return fragment(
        div({cls(root_class), tabindex("0"),
             on_mounted([this](const ElementRef& r) { split_.mounted(r); }),
             on_keydown([this](const Event& e) { on_key(e); },
                        {.stop_propagation = true,
                         .prevent_keys = {{.key = "/"},
                                          {.key = "f", .ctrl = true},
                                          {.key = "f", .meta = true},
                                          {.key = "ArrowDown"},
                                          {.key = "ArrowUp"},
                                          {.key = "Home"},
                                          {.key = "End"}}}),
             on_window_keydown([this](const Event& e) { on_window_key(e); }),
             on_mousemove([this](const Event& e) { on_mouse_move(e); }, {.coalesce = true}),
             on_mouseup([this] { on_mouse_up(); })},
            div({cls(SplitPane::list_class(layout)), style(list_style)}, toolbar(), header_row(),
                list(rows)),
            split_.divider(layout), split_.pane(layout, layout.split ? reading_pane() : none())),
        context_menu(), menu_error());
}

}  // namespace tessarin::components
