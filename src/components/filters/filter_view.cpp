#include "components/filters/filter_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "components/common/email_list_item.h"
#include "components/common/email_search.h"
#include "components/reader/email_view.h"
#include "routes/route.h"
#include "server_fns/filters.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"
#include "ui/engine/script.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

namespace {

constexpr const char* kStatusLine = "flex items-center justify-center h-32 text-gray-400 text-sm";

}  // namespace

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

FilterViewPage::FilterViewPage() {
    start_load();
    // Another refine text shows other rows: from their top.
    watch([this] { return refine_text_.get(); }, [this](const std::string&) { scroll_.reset(); });
}

std::int64_t FilterViewPage::search_id() const {
    return routes::parse_id(props().filter_id).value_or(0);
}

void FilterViewPage::props_changed(const FilterViewPageProps& previous) {
    if (previous.account_id == props().account_id &&
        routes::parse_id(previous.filter_id).value_or(0) == search_id()) {
        return;
    }
    // The previous search's name and rows must not stand under this one.
    results_.set(std::make_shared<const std::vector<FilterResult>>());
    emails_.set(std::make_shared<const std::vector<models::EmailSummary>>());
    filter_name_.set(std::string());
    loads_.forget_failure();
    start_load();
}

void FilterViewPage::start_load() const {
    selection_.selected.set(std::nullopt);
    loads_.start();
    spawn(load_slot_,
          [this, account = props().account_id, id = search_id()] { return load(account, id); });
}

Task<void> FilterViewPage::load(std::string account_id, std::int64_t id) const {
    auto filter = co_await server_fns::get_filter(account_id, id);
    if (filter) filter_name_.set(filter->name);
    auto found = co_await server_fns::execute_filter(account_id, id);
    if (found) {
        std::vector<FilterResult> results;
        results.reserve(found->size());
        for (const auto& email : *found) {
            FilterResult r{.email = email};
            r.subject = lower_text(r.email.subject);
            r.address = lower_text(r.email.from.address);
            r.name = lower_text(r.email.from.name.value_or(""));
            results.push_back(std::move(r));
        }
        results_.set(std::make_shared<const std::vector<FilterResult>>(std::move(results)));
        emails_.set(std::make_shared<const std::vector<models::EmailSummary>>(std::move(*found)));
        loads_.succeeded();
        scroll_.reset();
    } else {
        loads_.failed(fmt::format("Could not load results: {}", found.error().text()));
    }
}

void FilterViewPage::apply(const EmailOutcome& outcome) const {
    auto emails = *emails_.peek();
    if (!apply_outcome(emails, outcome)) return;
    // The refine texts of the rows that stay are unchanged: only flags
    // change, or a row goes.
    std::vector<FilterResult> results;
    results.reserve(emails.size());
    std::size_t from = 0;
    const auto& before = *results_.peek();
    for (const auto& email : emails) {
        while (from < before.size() && before[from].email.id != email.id) ++from;
        FilterResult r = from < before.size() ? before[from++] : FilterResult{};
        r.email = email;
        results.push_back(std::move(r));
    }
    results_.set(std::make_shared<const std::vector<FilterResult>>(std::move(results)));
    emails_.set(std::make_shared<const std::vector<models::EmailSummary>>(std::move(emails)));
    if (outcome.kind == EmailOutcome::Kind::removed &&
        selection_.selected.peek() == outcome.email_id) {
        selection_.selected.set(std::nullopt);
    }
}

const EmailRowOrder& FilterViewPage::shown() const {
    const Results& results = results_.peek();
    const std::string& refine = refine_text_.peek();
    if (shown_ && shown_for_ == results && shown_refine_ == refine) return shown_;
    std::vector<std::size_t> rows;
    const auto kept = refine_results(*results, refine);
    rows.reserve(kept.size());
    for (const FilterResult* r : kept)
        rows.push_back(static_cast<std::size_t>(r - results->data()));
    shown_ = std::make_shared<const std::vector<std::size_t>>(std::move(rows));
    shown_for_ = results;
    shown_refine_ = refine;
    return shown_;
}

Task<void> FilterViewPage::remove(std::string account_id, std::int64_t id) const {
    auto deleted = co_await server_fns::delete_filter(account_id, id);
    if (deleted) use_context<Navigator<Route>>().push(Route::Inbox{});
}

void FilterViewPage::on_key(const Event& e) const {
    const bool split = split_pane_mode_.peek() != "off";
    if (e.key == "ArrowDown" || e.key == "ArrowUp") {
        selection_.move(e.key, *emails_.peek(), *shown(), scroll_);
    } else if (e.key == "Enter") {
        if (split) return;
        if (const auto selected = selection_.selected.peek()) {
            use_context<Navigator<Route>>().push(
                Route::EmailView{props().account_id, std::to_string(*selected)});
        }
    } else if (e.key == "Escape") {
        if (!refine_text_.peek().empty()) {
            refine_text_.set(std::string());
        } else {
            selection_.selected.set(std::nullopt);
        }
        run_script("document.activeElement?.blur()");
    }
}

Node FilterViewPage::render() const {
    const auto layout = SplitLayout::of(split_pane_mode_.mode());
    const std::string& account_id = props().account_id;
    const std::int64_t id = search_id();
    const auto selected = selection_.selected.get();

    results_.get();
    refine_text_.get();
    const EmailRowOrder& rows = shown();
    std::optional<Node> status;
    const ui::LoadStatus& load = loads_.get();
    if (load.loading) {
        status = div({cls(kStatusLine)}, "Searching...");
    } else if (const auto& error = load.error; error && results_.get()->empty()) {
        status = div({cls("flex items-center justify-center h-32 px-4 text-center text-red-600 "
                          "text-sm break-words")},
                     *error);
    } else if (rows->empty()) {
        status = div({cls(kStatusLine)}, "No matching emails");
    }

    Node header = div(
        {cls("flex items-center gap-2 p-3 border-b border-gray-200 bg-white"),
         data("part", "search-header")},
        i({cls("fa-solid fa-magnifying-glass text-gray-400")}),
        h2({cls("text-sm font-semibold text-gray-800 truncate flex-1")}, filter_name_.get()),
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
                             placeholder("Refine results..."), value(refine_text_.get()),
                             on_input([this](const Event& e) { refine_text_.set(e.value); })}));
    Node list =
        div({cls(SplitPane::list_class(layout)), style(split_.list_size(layout))},
            std::move(header), std::move(refine),
            div({cls("flex-1 overflow-y-auto bg-white"), data("part", "results"),
                 on_mounted([this](const ElementRef& r) {
                     scroll_.mounted(r);
                     spawn(measure_slot_, [this] { return scroll_.measure(); });
                 }),
                 on_scroll([this](const Event& e) { scroll_.on_scroll(e); }, {.coalesce = true})},
                std::move(status),
                component<EmailRows>({.account_id = account_id,
                                      .emails = emails_.get(),
                                      .order = rows,
                                      .use_split = layout.split,
                                      .selected = selection_.selector,
                                      .on_select = select_,
                                      .on_context_menu = ignore_context_menu_,
                                      .scroll = scroll_,
                                      .elements = selection_.elements})));

    Node content;
    if (layout.split) {
        content = selected ? component<EmailViewPanel>({.account_id = account_id,
                                                        .email_id = *selected,
                                                        .on_close = close_,
                                                        .on_outcome = outcome_})
                           : div({cls("flex-1 flex items-center justify-center text-gray-400 "
                                      "text-sm")},
                                 "Select an email to read");
    }

    std::vector<Item> container;
    container.push_back(cls(split_.root_class(layout)));
    container.push_back(tabindex("0"));
    container.push_back(on_mounted([this](const ElementRef& r) { split_.mounted(r); }));
    container.push_back(on_keydown([this](const Event& e) { on_key(e); },
                                   {.prevent_keys = {{.key = "ArrowDown"}, {.key = "ArrowUp"}}}));
    container.push_back(on_mouseup([this] {
        // The list took another height: the window follows it.
        if (split_.release()) spawn(measure_slot_, [this] { return scroll_.measure(); });
    }));
    if (split_.dragging.get()) {
        // Only while a drag runs, and at most once a frame.
        container.push_back(on_mousemove(
            [this, side_by_side = layout.side_by_side](const Event& e) {
                if (!split_.follows_pointer()) return;
                spawn(split_.moves, [this, x = e.client_x, y = e.client_y, side_by_side] {
                    return split_.drag_to(x, y, side_by_side);
                });
            },
            {.coalesce = true}));
    }
    return div(std::move(container), std::move(list), split_.divider(layout),
               split_.pane(layout, std::move(content)));
}

}  // namespace tessarin::components
