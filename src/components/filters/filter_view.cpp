/*
 * Runs a saved search and draws its rows under a refine box, with the reading pane placed as the
 * split says. The search_ resource calls load, which puts the rows into list_ and gives the
 * resource just the search's name. From list_.rows the memo results_ makes lower-cased texts, and
 * shown_ narrows these to row indices by the refine text. Both render and the key handler take
 * shown_, so the arrows move among the rows on show.
 */
#include "components/filters/filter_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "components/common/email_search.h"
#include "components/common/retry.h"
#include "routes/route.h"
#include "server_fns/filters.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

namespace {

constexpr const char* kStatusLine = "flex items-center justify-center h-32 text-gray-400 text-sm";

// Whether the texts a row is refined by are the same in both.
bool same_texts(const models::EmailSummary& a, const models::EmailSummary& b) {
    // A missing name and an empty one count as different here though both lower to an empty text;
    // the row's texts are then simply made again.
    return a.subject == b.subject && a.from.address == b.from.address && a.from.name == b.from.name;
}

}  // namespace

// Walks both lists once with a cursor that moves forward, so reuse depends on the rows keeping
// their order. From ids 1, 2, 3 to 1, 3 the cursor skips 2 and both rows keep their texts. From 1,
// 2, 3 to 1, 9, 2 the unknown 9 runs the cursor to the end, and 2 is lower-cased anew: more work,
// but the same result.
FilterViewPage::Results FilterViewPage::with_refine_texts(
    const std::vector<models::EmailSummary>& rows, const Results& previous) {
    // After an outcome (a flag changed, a row gone) the rows that stay keep
    // the texts made for them.
    static const std::vector<FilterResult> kNone;
    const auto& before = previous ? *previous : kNone;
    std::vector<FilterResult> made;
    made.reserve(rows.size());
    std::size_t from = 0;
    for (const auto& email : rows) {
        while (from < before.size() && before[from].email.id != email.id) ++from;
        FilterResult r;
        if (from < before.size() && same_texts(before[from].email, email)) {
            r = before[from++];
        } else {
            r.subject = lower_text(email.subject);
            r.address = lower_text(email.from.address);
            r.name = lower_text(email.from.name.value_or(""));
        }
        // Set for reused rows too: their texts are the same, but a flag may have changed.
        r.email = email;
        made.push_back(std::move(r));
    }
    return std::make_shared<const std::vector<FilterResult>>(std::move(made));
}

// The pointers lead into `results`, so they hold only as long as that vector lives unchanged. With
// "inv" typed, a row with the subject "Invoice" stays, as does one with "inv" inside the sender's
// address.
std::vector<const FilterResult*> refine_results(const std::vector<FilterResult>& results,
                                                const std::string& refine) {
    std::vector<const FilterResult*> shown;
    shown.reserve(results.size());
    if (refine.empty()) {
        for (const auto& r : results) shown.push_back(&r);
        return shown;
    }
    const std::string needle = lower_text(refine);
    for (const auto& r : results) {
        if (r.subject.find(needle) != std::string::npos ||
            r.address.find(needle) != std::string::npos ||
            r.name.find(needle) != std::string::npos) {
            shown.push_back(&r);
        }
    }
    return shown;
}

FilterViewPage::FilterViewPage() : EmailListPage(true) {
    // Another refine text shows other rows: from their top.
    watch([this] { return list_.search.get(); },
          [this](const std::string&) { list_.scroll.reset(); });
}

// An id that does not read gives 0. The search key and props_changed both use this number, not the
// route's text.
std::int64_t FilterViewPage::search_id() const {
    return routes::parse_id(props().filter_id).value_or(0);
}

// Compares what the search key is made of. Clearing the rows while the key stays the same would
// leave the list empty with no new load to fill it.
void FilterViewPage::props_changed(const FilterViewPageProps& previous) {
    if (previous.account_id == props().account_id &&
        routes::parse_id(previous.filter_id).value_or(0) == search_id()) {
        return;
    }
    // The previous search's rows must not stand under this one.
    list_.set_rows({});
}

Task<std::expected<std::string, std::string>> FilterViewPage::load(SearchKey key) const {
    list_.selection.selected.set(std::nullopt);
    // The name shows as soon as it came, also when the search then fails; a
    // name that did not come keeps the one shown.
    if (auto filter = co_await server_fns::get_filter(key.first, key.second)) {
        search_.set(std::move(filter->name));
    }
    auto found = co_await server_fns::execute_filter(key.first, key.second);
    // The rows loaded before stay in the list then; render shows the error only where there are
    // none.
    if (!found) co_return std::unexpected("Could not load results: " + found.error().text());
    list_.take_rows(std::move(*found));
    list_.scroll.reset();
    // The resource's value is the name, so this hands back the one just set, or the earlier one if
    // no name came.
    co_return search_.peek_value().value_or(std::string());
}

// Takes the account by value, because the coroutine runs on after the click handler that started
// it has returned.
Task<void> FilterViewPage::remove(std::string account_id, std::int64_t id) const {
    auto deleted = co_await server_fns::delete_filter(account_id, id);
    if (deleted && nav_) nav_->push(Route::Inbox{});
}

// A pointer's distance from the start of the results is its index: the third result gives 2. As
// results_ holds one entry per row in the same order, that index fits list_.rows as well.
EmailRowOrder FilterViewPage::refined() const {
    const Results& results = results_.get();
    std::vector<std::size_t> rows;
    const auto kept = refine_results(*results, list_.search.get());
    rows.reserve(kept.size());
    for (const FilterResult* r : kept)
        rows.push_back(static_cast<std::size_t>(r - results->data()));
    return std::make_shared<const std::vector<std::size_t>>(std::move(rows));
}

void FilterViewPage::on_key(const Event& e) const { list_key(e, *shown_.peek()); }

Node FilterViewPage::render() const {
    const auto layout = this->layout();
    const std::string& account_id = props().account_id;
    const std::int64_t id = search_id();

    const EmailRowOrder& rows = shown_.get();
    std::vector<Node> status(1);
    const ui::LoadStatus& load = search_.status();
    // The cases go by rank: a failure with no rows, then a running load, then nothing to show. The
    // last covers both a search that found nothing and a refine text that keeps no row.
    if (const auto& error = load.error; error && list_.rows.get()->empty()) {
        // While it is tried again the failure stays on show.
        status[0] = div({cls("flex flex-col items-center justify-center h-32 px-4 text-center "
                             "text-sm break-words")},
                        p({cls("text-red-600")}, *error), retry_notice(search_));
    } else if (load.loading) {
        status[0] = div({cls(kStatusLine)}, "Searching...");
    } else if (rows->empty()) {
        status[0] = div({cls(kStatusLine)}, "No matching emails");
    }
    // The count is of the rows left after refining: 40 found and 3 kept reads "3 results".
    Node header = div(
        {cls("flex items-center gap-2 p-3 border-b border-gray-200 bg-white"),
         data("part", "search-header")},
        i({cls("fa-solid fa-magnifying-glass text-gray-400")}),
        h2({cls("text-sm font-semibold text-gray-800 truncate flex-1")},
           search_.value().value_or(std::string())),
        span({cls("text-xs text-gray-400"), data("part", "result-count")},
             fmt::format("{} results", rows->size())),
        link_to(
            Route(Route::FilterEdit{account_id, std::to_string(id)}),
            {cls("px-2 py-1 text-xs text-gray-500 hover:bg-gray-100 rounded transition-colors")},
            "Edit"),
        button({cls("px-2 py-1 text-xs text-red-500 hover:bg-red-50 rounded transition-colors"),
                on_click([this, account_id, id] {
                    // 0 stands for an id that did not read: there is nothing to delete.
                    if (id == 0) return;
                    spawn([this, account_id, id] { return remove(account_id, id); });
                })},
               "Delete"));
    Node refine = div({cls("px-3 py-2 border-b border-gray-100 bg-white")},
                      input({type("text"),
                             cls("w-full px-3 py-1.5 text-sm border border-gray-300 rounded-lg "
                                 "focus:outline-none focus:ring-2 focus:ring-blue-500"),
                             placeholder("Refine results..."), value(list_.search.get()),
                             on_input([this](const Event& e) { list_.search.set(e.value); })}));
    Node list = div({cls(SplitPane::list_class(layout)), style(split_.list_size(layout))},
                    std::move(header), std::move(refine),
                    rows_view({cls("flex-1 overflow-y-auto bg-white"), data("part", "results")},
                              std::move(status), rows, layout.split, ignore_context_menu_));

    // The arrows' default action would scroll the box while the selection moves. Enter and Escape
    // are not listed, so theirs stays.
    std::vector<Item> handlers = key_listeners([this](const Event& e) { on_key(e); },
                                               {{.key = "ArrowDown"}, {.key = "ArrowUp"}});
    handlers.push_back(on_mouseup([this] { release_divider(); }));
    if (split_.dragging.get()) {
        // Only while a drag runs, and at most once a frame.
        handlers.push_back(on_mousemove([this, side_by_side = layout.side_by_side](
                                            const Event& e) { move_divider(e, side_by_side); },
                                        {.coalesce = true}));
    }
    // The divider is the one thing dragged on this page, hence false for another drag.
    return split_page(layout, false, std::move(handlers), std::move(list));
}

}  // namespace tessarin::components
