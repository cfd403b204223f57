/*
 * Runs the folder page: it loads a folder's messages, filters and orders them for display, answers
 * keys, pointer and menu, and draws the list, the divider and the reading pane. State lives in
 * signals; handlers use peek and set, while the drawing code reads with get so that a change draws
 * again. Watches turn a new folder, sort or search text into coroutines in named slots, and the
 * loads among them check search_loaded_ after waiting, because a search may have begun or ended
 * meanwhile. Loaded rows go through set_messages, and displayed() derives the visible order from
 * them.
 */
#include "components/email_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "components/email_list_item.h"
#include "components/email_view.h"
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
constexpr const char* kFocusSearchScript =
    "document.querySelector('input[placeholder*=\"Search\"]')?.focus()";

// The ?. makes the script do nothing when the row is not in the document, and block:'nearest'
// leaves a row that is already in view where it is. The doubled braces are fmt's escape for single
// ones.
std::string scroll_script(std::int64_t id) {
    return fmt::format(
        "document.querySelector('[data-email-id=\"{}\"]')?.scrollIntoView({{block:'nearest'}})",
        id);
}
// The 50 ms wait gives a freshly set list time to be drawn before the row is looked up.
std::string delayed_scroll_script(std::int64_t id) {
    return fmt::format(
        "setTimeout(() => document.querySelector('[data-email-id=\"{}\"]')?.scrollIntoView({{block:"
        "'nearest'}}), 50)",
        id);
}

// The result points into folders, so it is good only while that vector lives unchanged; null when
// no folder has the id.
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
    // Were kEmailsPerPage 50, page 3 of 120 messages would give first = 150 - 49 = 101 and last =
    // min(120, 150) = 120. A page beyond the end is clamped to the total at both ends.
    const std::uint32_t first = std::min(t, page * kEmailsPerPage - (kEmailsPerPage - 1));
    const std::uint32_t last = std::min(t, page * kEmailsPerPage);
    return fmt::format("{}–{} of {}", first, last, total);
}

// Keeps a menu inside the window along one axis. With size 200 and limit 1000, a menu opened at
// 700 stays, while one at 900 would end at 1100 and flips back to 700. Where neither side has
// room, as at 150 in a window of 300, it is pushed back to 100, and a menu larger than the window
// starts at 0.
double menu_start(double at, double size, double limit) {
    if (at + size <= limit) return at;
    if (at - size >= 0) return at - size;
    return std::max(0.0, limit - size);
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
    if (auto mode = find_context<SplitPaneMode>()) {
        split_mode_ = *mode;
    } else {
        split_mode_ = SplitPaneMode(std::string("off"));
    }
    nav_ = find_context<Navigator<Route>>();
    // These callbacks are members made once, so each render hands the rows and the reading pane
    // the same ones instead of new lambdas.
    on_select_ = [this](std::int64_t id) { selected_email_.set(id); };
    on_context_menu_ = [this](std::int64_t id, double x, double y) {
        // A new number gives the menu a new key, so each opening mounts a fresh element and has it
        // measured; until then it is drawn invisible.
        ++context_menu_openings_;
        context_menu_placed_.set(false);
        context_menu_email_.set(id);
        context_menu_pos_.set({x, y});
    };
    on_close_ = [this] { selected_email_.set(std::nullopt); };
    on_outcome_ = [this](EmailOutcome outcome) { apply(outcome); };
    watch([this] { return std::pair(props().account_id, props().folder_id); },
          [this](const auto&) { open_folder(); });
    watch([this] { return sort_version_.get(); }, [this](std::uint32_t v) { sort_reload(v); });
    watch([this] { return search_text_.get(); }, [this](const std::string&) { search_check(); });
}

bool FolderViewPage::split_on() const { return split_mode_.get() != "off"; }

// Each change makes a new shared vector and leaves the old one alone: displayed() takes the
// pointer as the mark of a changed list, and its caches would go stale if rows were edited in
// place.
void FolderViewPage::set_messages(std::vector<EmailSummary> rows) const {
    messages_.set(std::make_shared<const std::vector<EmailSummary>>(std::move(rows)));
}

void FolderViewPage::take_page(std::vector<EmailSummary> rows) const {
    load_error_.set(std::nullopt);
    whole_folder_.set(false);
    set_messages(std::move(rows));
}

void FolderViewPage::apply(const EmailOutcome& outcome) const {
    // The shared list is const, so the outcome is tried on a copy; if apply_outcome reports no
    // change, the old list and the caches tied to it remain.
    auto copy = *messages_.peek();
    if (!apply_outcome(copy, outcome)) return;
    set_messages(std::move(copy));
    if (outcome.kind != EmailOutcome::Kind::removed) return;
    // The message left the folder: the count shown drops with it.
    if (const std::int32_t total = folder_total_.peek(); total > 0) folder_total_.set(total - 1);
    if (selected_email_.peek() == outcome.email_id) selected_email_.set(std::nullopt);
}

// Gives the order in which rows are shown, as indices into messages_. Without a search this is the
// loaded order, since the list is stored already sorted; with one, the rows are filtered and
// sorted here. It reads with peek, so handlers can call it too, and render has to subscribe to the
// signals on its own.
const EmailRowOrder& FolderViewPage::displayed() const {
    const Messages& msgs = messages_.peek();
    const std::string& search = search_text_.peek();
    const std::string& key = sort_key_.peek();
    const bool asc = sort_ascending_.peek();
    auto& c = display_;
    // Key and direction count only during a search, because without one they do not influence the
    // rows computed here. Messages are compared by pointer, not by content.
    if (c.valid && c.messages == msgs && c.search == search &&
        (search.empty() || (c.sort_key == key && c.ascending == asc))) {
        return c.rows;
    }
    std::vector<std::size_t> rows;
    if (search.empty()) {
        rows.resize(msgs->size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
    } else {
        // The lowered texts depend on the messages alone, so typing on in the search box only
        // repeats the matching and sorting.
        if (lowered_for_ != msgs) {
            lowered_.clear();
            lowered_.reserve(msgs->size());
            for (const auto& m : *msgs) lowered_.emplace_back(m);
            lowered_for_ = msgs;
        }
        const auto terms = parse_search_query(search);
        rows.reserve(terms.empty() ? msgs->size() : 0);
        for (std::size_t r = 0; r < msgs->size(); ++r) {
            if (matches_filters(lowered_[r], terms)) rows.push_back(r);
        }
        // Sort keys survive a change of text or direction; only another list or another column
        // makes them anew. They cover all messages, so a row index finds its key even after
        // filtering.
        if (sort_keys_for_ != msgs || sort_keys_column_ != key) {
            sort_keys_.clear();
            sort_keys_.reserve(msgs->size());
            for (const auto& m : *msgs) sort_keys_.push_back(sort_text(m, key));
            sort_keys_for_ = msgs;
            sort_keys_column_ = key;
        }
        // std::string compares as unsigned bytes, which is the UTF-8 byte order.
        const auto& keys = sort_keys_;
        if (asc) {
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        } else {
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
        }
    }
    c.rows = std::make_shared<const std::vector<std::size_t>>(std::move(rows));
    c.messages = msgs;
    c.search = search;
    c.sort_key = key;
    c.ascending = asc;
    c.valid = true;
    return c.rows;
}

Node EmailRows::render() const {
    const auto& p = props();
    // k counts displayed rows, and order turns it into an index into emails. The key is the
    // message id, so a row keeps its identity when sorting or filtering moves it.
    return fragment(windowed_rows(p.order->size(), p.scroll, [&p](std::size_t k) {
        const auto& email = (*p.emails)[(*p.order)[k]];
        return component<EmailRow>({.account_id = p.account_id,
                                    .email = email,
                                    .use_split = p.use_split,
                                    .selected = p.selected,
                                    .on_select = p.on_select,
                                    .on_context_menu = p.on_context_menu})
            .keyed(fmt::format("{}", email.id));
    }));
}

Node EmailRow::render() const {
    const auto& p = props();
    return component<EmailListItem>({.account_id = p.account_id,
                                     .email = p.email,
                                     .use_split = p.use_split,
                                     .is_selected = p.selected.is(p.email.id),
                                     .on_select = p.on_select,
                                     .on_context_menu = p.on_context_menu});
}

// --- loading --------------------------------------------------------------

void FolderViewPage::open_folder() const {
    // The old folder's rows, count and selection go before the loads are spawned, so that they are
    // not shown as the new folder's while these wait.
    set_messages({});
    load_error_.set(std::nullopt);
    whole_folder_.set(false);
    // The previous folder's count would stand beside this folder's rows
    // until (or, when the back end is away, instead of) its own.
    folder_total_.set(0);
    selected_email_.set(std::nullopt);
    current_page_.set(1);
    has_more_.set(true);
    search_loaded_.set(false);
    reset_scroll();
    // Whatever the previous folder still waits for must not land here.
    search_slot_.cancel();
    // Account, folder and sort are copied first, so the load keeps to them even if they change
    // while it waits.
    const std::string account = props().account_id;
    const std::int64_t f = folder();
    const std::string key = sort_key_.peek();
    const bool asc = sort_ascending_.peek();
    // The two tasks have slots of their own: the first shows the rows on hand without waiting for
    // the second, which synchronises and then fetches again.
    spawn(list_slot_, [this, account, f, key, asc] { return initial_load(account, f, key, asc); });
    spawn(sync_slot_, [this] { return synchronise(false); });
}

Task<void> FolderViewPage::initial_load(std::string account, std::int64_t f, std::string key,
                                        bool asc) const {
    PageLoad loading(this);
    auto rows = co_await server_fns::list_emails(account, f, 1, kEmailsPerPage, key, asc);
    // A search that started meanwhile holds the whole folder; a page would cut it short.
    if (rows && !search_loaded_.peek()) {
        // A full page is taken to mean that more may follow, and a short one that this is the end.
        // A folder that exactly fills its last page therefore still counts as having more.
        has_more_.set(rows->size() == kEmailsPerPage);
        take_page(std::move(*rows));
    } else if (!rows) {
        load_error_.set(fmt::format("Could not load emails: {}", rows.error().text()));
    }
    auto folders = co_await server_fns::list_folders_local(account);
    if (folders) {
        if (const auto* found = find_folder(*folders, f)) folder_total_.set(found->total_count);
    }
}

Task<void> FolderViewPage::load_page(std::string account, std::int64_t f, std::uint32_t page,
                                     std::string key, bool asc) const {
    auto rows = co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
    // A failed load leaves the rows in place; list() shows the error text only when there are
    // none.
    if (!rows) {
        load_error_.set(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    if (search_loaded_.peek()) co_return;
    has_more_.set(rows->size() == kEmailsPerPage);
    take_page(std::move(*rows));
    reset_scroll();
}

Task<void> FolderViewPage::load_all_for_search(std::string account, std::int64_t f) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows) {
        load_error_.set(fmt::format("Could not load emails: {}", rows.error().text()));
        co_return;
    }
    // The opposite test to load_page: if the search was cleared meanwhile, a page load owns the
    // list again.
    if (!search_loaded_.peek()) co_return;
    load_error_.set(std::nullopt);
    set_messages(std::move(*rows));
    reset_scroll();
}

// Serves the End key: fetches the whole folder, sorts it here, shows it as one long list and
// selects its last message. whole_folder_ then switches the pager to the whole-folder text and
// disables both its buttons until a page or another folder is loaded.
Task<void> FolderViewPage::load_all_for_end(std::string account, std::int64_t f, std::string key,
                                            bool asc) const {
    auto rows = co_await server_fns::list_all_emails(account, f);
    if (!rows || search_loaded_.peek()) co_return;
    has_more_.set(false);
    // displayed() keeps the stored order when no search is on, so the list has to be sorted before
    // it is stored.
    sort_emails(*rows, key, asc);
    load_error_.set(std::nullopt);
    whole_folder_.set(true);
    if (rows->empty()) {
        set_messages({});
        co_return;
    }
    // Read before the vector is moved from; the empty case has returned already, as back() needs
    // an element.
    const std::int64_t last = rows->back().id;
    set_messages(std::move(*rows));
    selected_email_.set(last);
    // The last row must be in the document by the time the scroll looks for it.
    const auto& shown = *displayed();
    const auto& msgs = *messages_.peek();
    // Walks from the end, where the message is expected, so the first step normally finds it. The
    // test comes before the decrement, so index 0 is still visited and the loop ends there.
    for (std::size_t k = shown.size(); k-- > 0;) {
        if (msgs[shown[k]].id == last) {
            scroll_.reveal(k, shown.size());
            break;
        }
    }
    run_script(delayed_scroll_script(last));
}

// Acts on the step between empty and non-empty text. The first character loads the whole folder
// for local matching, further ones merely filter it again through displayed(), and clearing the
// box goes back to page 1.
void FolderViewPage::search_check() const {
    // Another text shows other rows: from their top.
    reset_scroll();
    const bool was = search_was_empty_;
    const bool empty = search_text_.peek().empty();
    search_was_empty_ = empty;
    if (!empty && was) {
        // Set before the load is spawned, so a page still on its way is dropped when it arrives.
        search_loaded_.set(true);
        spawn(search_slot_, [this, account = props().account_id, f = folder()] {
            return load_all_for_search(account, f);
        });
    } else if (empty && !was) {
        search_slot_.cancel();
        search_loaded_.set(false);
        current_page_.set(1);
        has_more_.set(true);
        spawn(list_slot_,
              [this, account = props().account_id, f = folder(), key = sort_key_.peek(),
               asc = sort_ascending_.peek()] { return load_page(account, f, 1, key, asc); });
    }
}

void FolderViewPage::sort_reload(std::uint32_t version) const {
    // ColumnHeader raises the version on each click, so 0 is read as no click yet and loads
    // nothing.
    if (version == 0) return;
    // A local re-sort shows its first rows now; a reload when its page arrives.
    if (search_loaded_.peek()) {
        reset_scroll();
        return;
    }
    current_page_.set(1);
    has_more_.set(true);
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), key = sort_key_.peek(),
           asc = sort_ascending_.peek()] { return load_page(account, f, 1, key, asc); });
}

// Takes the page as given: the toolbar buttons check the range before they call. The old rows stay
// until load_page replaces them.
void FolderViewPage::go_to_page(std::uint32_t page) const {
    current_page_.set(page);
    spawn(list_slot_,
          [this, account = props().account_id, f = folder(), page, key = sort_key_.peek(),
           asc = sort_ascending_.peek()] { return load_page(account, f, page, key, asc); });
}

void FolderViewPage::start_sync() const {
    // A second click can arrive before the disabled button is drawn.
    if (syncing_.peek()) return;
    spawn(sync_slot_, [this] { return synchronise(true); });
}

// Calls sync_folder, then reads rows and count again. manual tells the Sync button from the
// opening of a folder: the button keeps the current page, the opening returns to page 1.
Task<void> FolderViewPage::synchronise(bool manual) const {
    const std::string account = props().account_id;
    const std::int64_t f = folder();
    syncing_.set(true);
    sync_status_.set("Syncing...");
    auto folders = co_await server_fns::list_folders_local(account);
    // Null if the call failed or the folder is unknown; then the sync is skipped and only the
    // status is reset below.
    const models::Folder* found = folders ? find_folder(*folders, f) : nullptr;
    if (found != nullptr) {
        const std::string path = found->path;
        (void)co_await server_fns::sync_folder(account, path);
        // Sort key and direction are read after the sync, so a choice made while it ran is
        // honoured.
        const std::string key = sort_key_.peek();
        const bool asc = sort_ascending_.peek();
        if (search_loaded_.peek()) {
            // A search holds the whole folder: refresh all of it, not one page.
            auto rows = co_await server_fns::list_all_emails(account, f);
            // The search may have ended during this second wait; then the whole folder is not put
            // in place of a page.
            if (rows && search_loaded_.peek()) set_messages(std::move(*rows));
        } else {
            const std::uint32_t page = manual ? current_page_.peek() : 1;
            auto rows =
                co_await server_fns::list_emails(account, f, page, kEmailsPerPage, key, asc);
            if (rows && !search_loaded_.peek()) {
                has_more_.set(rows->size() == kEmailsPerPage);
                if (!manual) current_page_.set(1);
                take_page(std::move(*rows));
            }
        }
        // The total is asked for again because the sync may have brought or removed messages. The
        // sync's own result was discarded, so this and the refresh above happen even after a
        // failed one.
        auto again = co_await server_fns::list_folders_local(account);
        if (again) {
            if (const auto* same = find_folder(*again, f)) folder_total_.set(same->total_count);
        }
    }
    sync_status_.set("");
    syncing_.set(false);
}

// --- flag and delete ------------------------------------------------------

// The context menu's actions land as the reading pane's do.
Task<void> FolderViewPage::set_flagged(std::int64_t id, bool value) const {
    // The list changes only once the call has succeeded; a failed one leaves the star as it was.
    auto done = co_await server_fns::set_flag(props().account_id, id, "flagged", value);
    if (done) apply({.kind = EmailOutcome::Kind::flagged, .email_id = id, .value = value});
}

Task<void> FolderViewPage::remove(std::int64_t id) const {
    auto done = co_await server_fns::delete_email(props().account_id, id);
    // Through apply, the removal also lowers the total and clears the selection if this message
    // was selected.
    if (done) apply({.kind = EmailOutcome::Kind::removed, .email_id = id});
}

// Started when the menu is mounted, still invisible: measures it and the window, moves it inside
// with menu_start for each axis, and then reveals it.
Task<void> FolderViewPage::place_context_menu(ElementRef menu) const {
    auto rect = co_await menu.bounding_rect();
    auto view = co_await eval("return [innerWidth, innerHeight]");
    if (rect && view && view->is_array() && view->size() == 2 && (*view)[0].is_number() &&
        (*view)[1].is_number()) {
        const auto [x, y] = context_menu_pos_.peek();
        const std::pair<double, double> inside{
            menu_start(x, rect->width, (*view)[0].get<double>()),
            menu_start(y, rect->height, (*view)[1].get<double>())};
        if (inside != context_menu_pos_.peek()) context_menu_pos_.set(inside);
    }
    // A menu that could not be measured is still shown, where it was opened.
    context_menu_placed_.set(true);
}

// --- keys and the pointer -------------------------------------------------

void FolderViewPage::select_index(std::size_t index) const {
    // index counts displayed rows, not messages, and one out of range is ignored, which also
    // covers Home on an empty list.
    const auto& rows = *displayed();
    if (index >= rows.size()) return;
    const std::int64_t id = (*messages_.peek())[rows[index]].id;
    selected_email_.set(id);
    // Only a window of rows is drawn, so the row is first brought into that window; the script can
    // then find it by id.
    scroll_.reveal(index, rows.size());
    run_script(scroll_script(id));
}

void FolderViewPage::reset_scroll() const { scroll_.reset(); }

// Escape undoes one layer per press: the open menu first, then the search text, and the selection
// only when there is no search. Closing the menu returns early and leaves the focus alone.
void FolderViewPage::on_key(const Event& e) const {
    const std::string& key = e.key;
    if (key == "Escape") {
        if (context_menu_email_.peek()) {
            context_menu_email_.set(std::nullopt);
            return;
        }
        if (!search_text_.peek().empty()) {
            search_text_.set("");
        } else {
            selected_email_.set(std::nullopt);
        }
        run_script(kBlurScript);
        return;
    }
    if (key == "/" || (key == "f" && (e.ctrl || e.meta))) {
        run_script(kFocusSearchScript);
        return;
    }
    if (key == "Enter") {
        // With a split the reading pane already shows the selection, so Enter opens a page only
        // when there is none.
        if (!split_on() && selected_email_.peek() && nav_) {
            nav_->push(
                Route::EmailView{props().account_id, fmt::format("{}", *selected_email_.peek())});
        }
        return;
    }
    if (key != "ArrowDown" && key != "ArrowUp" && key != "Home" && key != "End") return;
    const auto& rows = *displayed();
    const auto& msgs = *messages_.peek();
    // Stays empty when nothing is selected or the selected message is filtered out; the arrows
    // then start at row 0.
    std::optional<std::size_t> at;
    if (auto sel = selected_email_.peek()) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (msgs[rows[k]].id == *sel) {
                at = k;
                break;
            }
        }
    }
    if (key == "ArrowDown") {
        if (rows.empty()) return;
        // Clamped at the last row: from index 9 with 10 rows, min(10, 9) stays at 9. An empty list
        // has returned above, so size() - 1 cannot wrap.
        select_index(at ? std::min(*at + 1, rows.size() - 1) : 0);
    } else if (key == "ArrowUp") {
        if (rows.empty()) return;
        select_index(at ? (*at == 0 ? 0 : *at - 1) : 0);
    } else if (key == "Home") {
        select_index(0);
    } else {
        // With nothing more to load, or all messages held for a search, the last displayed row is
        // the end. Otherwise the whole folder is fetched first, and load_all_for_end makes the
        // selection when it arrives.
        if (!has_more_.peek() || search_loaded_.peek()) {
            if (!rows.empty()) select_index(rows.size() - 1);
            return;
        }
        spawn(list_slot_,
              [this, account = props().account_id, f = folder(), key = sort_key_.peek(),
               asc = sort_ascending_.peek()] { return load_all_for_end(account, f, key, asc); });
    }
}

void FolderViewPage::on_window_key(const Event& e) const {
    // Keys pressed inside the page reach on_key and stop there. After Escape
    // has taken the focus away, keys land on the body: the page still
    // answers them, so that the list stays usable without a click.
    if (e.target_tag == "body") on_key(e);
}

void FolderViewPage::on_mouse_move(const Event& e) const {
    if (divider_dragging_.peek() && page_element_.peek()) {
        const bool side_by_side = split_mode_.peek() == "vertical";
        spawn(divider_slot_, [this, x = e.client_x, y = e.client_y, side_by_side] {
            return drag_divider(x, y, side_by_side);
        });
    }
    // The width follows from the drag's starting point, not from the previous move, so pointer
    // events that were merged into one lose nothing.
    if (const auto& drag = column_resize_.peek()) {
        const double w = resized_width(*drag, e.client_x);
        if (drag->column == "from") {
            col_from_width_.set(w);
        } else if (drag->column == "to") {
            col_to_width_.set(w);
        } else if (drag->column == "date") {
            col_date_width_.set(w);
        }
    }
}

Task<void> FolderViewPage::drag_divider(double x, double y, bool side_by_side) const {
    auto rect = co_await page_element_.peek().bounding_rect();
    if (!rect) co_return;
    // The pointer's share of the page: at y = 500, in an element that starts at 100 with height
    // 800, it is 400 / 800 = 0.5. An element of no size can give NaN, which is caught below and
    // becomes 0.2.
    double r = side_by_side ? (x - rect->x) / rect->width : (y - rect->y) / rect->height;
    if (std::isnan(r) || r < 0.2) r = 0.2;
    if (r > 0.8) r = 0.8;
    split_ratio_.set(r);
}

void FolderViewPage::on_mouse_up() const {
    if (divider_dragging_.peek()) {
        divider_dragging_.set(false);
        // The list pane took another height: the window follows it.
        spawn(measure_slot_, [this] { return scroll_.measure(); });
    }
    if (column_resize_.peek()) column_resize_.set(std::nullopt);
}

// --- markup ---------------------------------------------------------------

Node FolderViewPage::toolbar() const {
    const bool syncing = syncing_.get();
    std::optional<Node> pager;
    // A search shows all its matches in one list, so there is no pager to draw.
    if (!search_loaded_.get()) {
        const std::uint32_t page = current_page_.get();
        const std::int32_t total = folder_total_.get();
        const bool whole_folder = whole_folder_.get();
        const char* nav_button =
            "p-1 rounded hover:bg-gray-200 disabled:opacity-30 disabled:hover:bg-transparent";
        pager = div({cls("flex items-center gap-1 text-sm text-gray-600 ml-2")},
                    span({cls("whitespace-nowrap")},
                         whole_folder ? whole_folder_text(messages_.get()->size())
                                      : position_text(page, total)),
                    button({cls(nav_button), disabled(page == 1 || whole_folder), on_click([this] {
                                // Tested again at the click, with current values, because the
                                // state can have changed since the button was drawn.
                                const std::uint32_t p = current_page_.peek();
                                if (p <= 1 || search_loaded_.peek() || whole_folder_.peek()) return;
                                go_to_page(p - 1);
                            })},
                           i({cls("fa-solid fa-chevron-left text-xs")})),
                    button({cls(nav_button), disabled(whole_folder || !has_next_page(page, total)),
                            on_click([this] {
                                const std::uint32_t p = current_page_.peek();
                                if (!has_next_page(p, folder_total_.peek()) ||
                                    search_loaded_.peek() || whole_folder_.peek())
                                    return;
                                go_to_page(p + 1);
                            })},
                           i({cls("fa-solid fa-chevron-right text-xs")})));
    }
    return div(
        {cls("flex items-center gap-2 p-3 border-b border-gray-200 bg-white flex-wrap")},
        input(
            {type("text"),
             cls("flex-1 px-3 py-1.5 text-sm border border-gray-300 rounded-lg focus:outline-none "
                 "focus:ring-2 focus:ring-blue-500"),
             placeholder("Search... (from: to: subject:)"), value(search_text_.get()),
             on_input([this](const Event& e) { search_text_.set(e.value); })}),
        button(
            {cls("px-3 py-1.5 text-sm bg-gray-100 hover:bg-gray-200 rounded-lg transition-colors "
                 "disabled:opacity-50"),
             disabled(syncing), on_click([this] { start_sync(); })},
            syncing ? i({cls("fa-solid fa-arrows-rotate fa-spin mr-1")})
                    : i({cls("fa-solid fa-arrows-rotate mr-1")}),
            syncing ? sync_status_.get() : std::string("Sync")),
        std::move(pager));
}

Node FolderViewPage::header_row() const {
    // var must match a variable that render() sets on the list, such as col-from; Subject has none
    // and takes the room that is left.
    auto header = [this](const char* title, const char* column, std::optional<std::string> var) {
        return component<ColumnHeader>({.title = title,
                                        .column = column,
                                        .sort_key = sort_key_,
                                        .sort_ascending = sort_ascending_,
                                        .sort_version = sort_version_,
                                        .width_var = std::move(var)});
    };
    auto handle = [this](const char* column, double width) {
        return component<ColResizeHandle>(
            {.column = column, .column_resize = column_resize_, .width = width});
    };
    // The date handle comes before its header and the others after theirs, which is why
    // resized_width turns the direction round for date.
    return div({cls("flex items-center px-3 py-1 border-b border-gray-300 bg-gray-50 text-xs "
                    "font-semibold text-gray-500 select-none")},
               span({cls("w-4 flex-shrink-0")}), header("From", "from", "col-from"),
               handle("from", col_from_width_.get()), header("To", "to", "col-to"),
               handle("to", col_to_width_.get()), header("Subject", "subject", std::nullopt),
               handle("date", col_date_width_.get()), header("Date", "date", "col-date"));
}

Node FolderViewPage::list(const EmailRowOrder& rows) const {
    const bool syncing = syncing_.get();
    std::optional<Node> banner;
    if (syncing) {
        banner = div({cls("flex items-center gap-2 px-4 py-2 bg-blue-50 border-b border-blue-100 "
                          "text-sm text-blue-700")},
                     div({cls("animate-spin w-4 h-4 border-2 border-blue-600 border-t-transparent "
                              "rounded-full")}),
                     "Syncing emails...");
    }
    std::optional<Node> empty;
    if (rows->empty() && !syncing) {
        // The error is shown only if no messages are loaded; a search without matches gets the
        // plain text even when an earlier load failed.
        if (const auto& error = load_error_.get(); error && messages_.get()->empty()) {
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
                                     .emails = messages_.get(),
                                     .order = rows,
                                     .use_split = split_on(),
                                     .selected = selection_,
                                     .on_select = on_select_,
                                     .on_context_menu = on_context_menu_,
                                     .scroll = scroll_}));
}

Node FolderViewPage::reading_pane() const {
    const auto selected = selected_email_.get();
    if (!selected) {
        return div({cls("flex-1 flex items-center justify-center text-gray-400 text-sm")},
                   "Select an email to read");
    }
    return component<EmailViewPanel>({.account_id = props().account_id,
                                      .email_id = *selected,
                                      .on_close = on_close_,
                                      .on_outcome = on_outcome_});
}

// Draws the menu over a full-window backdrop that closes it when pressed. The entries close the
// menu first and then navigate or spawn their action, using the id copied when the menu was drawn.
Node FolderViewPage::context_menu() const {
    const auto id = context_menu_email_.get();
    if (!id) return none();
    const auto [x, y] = context_menu_pos_.get();
    const auto& msgs = *messages_.get();
    auto it =
        std::find_if(msgs.begin(), msgs.end(), [&](const EmailSummary& e) { return e.id == *id; });
    // A message that has left the list counts as not flagged, so the menu still draws and offers
    // Star.
    const bool flagged = it != msgs.end() && it->is_flagged;
    const std::int64_t mid = *id;
    auto close = [this] { context_menu_email_.set(std::nullopt); };
    return fragment(
        div({cls("fixed inset-0 z-40"), on_mousedown(close)}).keyed("backdrop"),
        // Measured at the pointer, the menu keeps its own width even where
        // the window's edge is closer: a column as wide as its widest entry.
        div({cls(context_menu_placed_.get()
                     ? "fixed z-50 bg-white border border-gray-200 rounded shadow-lg py-1 "
                       "flex flex-col w-max"
                     : "fixed z-50 bg-white border border-gray-200 rounded shadow-lg py-1 "
                       "flex flex-col w-max invisible"),
             style(fmt::format("left: {}px; top: {}px;", x, y)),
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
                        spawn([this, mid, flagged] { return set_flagged(mid, !flagged); });
                    })},
                   i({cls("fa-solid fa-star mr-2 text-yellow-500")}), flagged ? "Unstar" : "Star"),
            div({cls("border-t border-gray-200 my-1")}),
            button({cls(std::string(kMenuButton) + " text-red-600"), on_click([this, mid, close] {
                        close();
                        spawn([this, mid] { return remove(mid); });
                    })},
                   i({cls("fa-solid fa-trash mr-2")}), "Delete"))
            .keyed(fmt::format("menu-{}", context_menu_openings_)));
}

Node FolderViewPage::render() const {
    const std::string mode = split_mode_.get();
    const bool split = mode != "off";
    const bool side_by_side = mode == "vertical";
    // Read what the displayed rows depend on, so that a change re-renders.
    messages_.get();
    search_text_.get();
    sort_key_.get();
    sort_ascending_.get();
    const auto& rows = displayed();

    const bool dragging = divider_dragging_.get() || column_resize_.get().has_value();
    std::string root_class = side_by_side ? "flex-1 flex flex-row overflow-hidden"
                                          : "flex-1 flex flex-col overflow-hidden";
    if (dragging) root_class += " dragging";
    // The list and the pane take complementary shares: a ratio of 0.35 gives 35.0% and 65.0%.
    // Without a split no size is written and the list fills the page.
    const double ratio = split_ratio_.get();
    const char* dimension = side_by_side ? "width" : "height";
    const std::string list_size =
        split ? fmt::format("{}: {:.1f}%; flex-shrink: 0;", dimension, ratio * 100) : std::string();
    // The column variables are set once on the list's container, so whatever inside it uses them
    // changes width together during a drag.
    const std::string list_style =
        fmt::format("{} --col-from: {}px; --col-to: {}px; --col-date: {}px;", list_size,
                    col_from_width_.get(), col_to_width_.get(), col_date_width_.get());

    std::optional<Node> divider;
    std::optional<Node> pane;
    if (split) {
        const bool active = divider_dragging_.get();
        std::string divider_class = side_by_side ? "resize-handle-v" : "resize-handle-h";
        if (active) divider_class += " active";
        divider = div({cls(divider_class), on_mousedown([this] { divider_dragging_.set(true); },
                                                        {.prevent_default = true})});
        pane =
            div({cls("flex flex-col overflow-hidden split-reader"),
                 style(fmt::format("{}: {:.1f}%; flex-shrink: 0;", dimension, (1 - ratio) * 100))},
                reading_pane());
    }

    // tabindex lets the root take the focus and so receive keys. prevent_keys lists keys that
    // on_key handles and the browser would otherwise act on as well; Enter and Escape are not
    // among them.
    return fragment(
        div({cls(root_class), tabindex("0"),
             on_mounted([this](const ElementRef& r) { page_element_.set(r); }),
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
            div({cls(split ? "flex flex-col overflow-hidden split-list"
                           : "flex-1 flex flex-col overflow-hidden"),
                 style(list_style)},
                toolbar(), header_row(), list(rows)),
            std::move(divider), std::move(pane)),
        context_menu());
}

}  // namespace tessarin::components
