/*
 * Reads a saved search into an editing form and writes the form back as an update or as a new
 * search. With an id in the props, read_filter fills form_, and its outcome becomes the state of
 * filter_, which render hands to the editor body and start_save checks. A save goes from
 * start_save through the save coroutine to the results page of the stored search, or back to the
 * form with an error text.
 */
#include "components/filters/filter_form.h"

#include <fmt/format.h>

#include <utility>

#include "components/common/condition_vocabulary.h"
#include "components/common/editor_parts.h"
#include "components/common/retry.h"
#include "models/json_writer.h"
#include "routes/route.h"
#include "server_fns/filters.h"
#include "text/trim.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

Task<std::expected<models::SavedFilter, std::string>> FilterFormPage::read_filter(
    FilterKey key) const {
    auto filter = co_await server_fns::get_filter(key.first, key.second);
    if (!filter) {
        co_return std::unexpected(
            fmt::format("Could not load saved search: {}", filter.error().text()));
    }
    // Starts from the form's present values, so that a stored search without conditions leaves the
    // form's rows as they are instead of emptying the list.
    Values read = form_.peek();
    read.name = filter->name;
    read.match_type = filter->match_type;
    if (!filter->conditions.empty()) read.conditions = filter->conditions;
    form_.reset(std::move(read));
    co_return std::move(*filter);
}

Node FilterFormPage::cancel_link() const {
    return link_to(Route(Route::Inbox{}), {cls(editor::kCancelClasses)}, "Cancel");
}

void FilterFormPage::start_save() const {
    // The order matters: begin_save is not reached while the stored search is unread, and where it
    // refuses, the status on show stays.
    if (!filter_.peek_status().ok() || !form_.begin_save()) return;
    form_.clear_status();
    // The values are copied here, so edits made while the save runs are not part of it.
    spawn([this, values = form_.peek()]() mutable { return save(std::move(values)); });
}

Task<void> FilterFormPage::save(Values values) const {
    // Copied before the first wait, so that the route pushed at the end names the account the
    // search was stored under, even if the props change meanwhile.
    const std::string account_id = props().account_id;
    const std::string name(text::trim_space(values.name));
    const std::string conditions_json = models::to_json(values.conditions);
    std::int64_t saved_id = 0;
    if (const auto filter_id = props().filter_id) {
        auto done = co_await server_fns::update_filter(account_id, *filter_id, name,
                                                       values.match_type, conditions_json);
        if (!done) {
            form_.save_failed(done.error().text());
            co_return;
        }
        saved_id = *filter_id;
    } else {
        auto created = co_await server_fns::create_filter(account_id, name, values.match_type,
                                                          conditions_json);
        if (!created) {
            form_.save_failed(created.error().text());
            co_return;
        }
        // A new search gets its id from the answer; an updated one keeps the id it was opened
        // with.
        saved_id = *created;
    }
    use_context<Navigator<Route>>().push(Route::FilterView{account_id, std::to_string(saved_id)});
}

Node FilterFormPage::form() const {
    const Values& values = form_.get();
    const auto& status = form_.status();
    return div(
        {cls("p-6 space-y-6 max-w-2xl")}, status ? editor::error_box(status->text) : none(),
        editor::name_block("e.g. Unread from Alice", values.name,
                           [this](std::string v) { form_.edit(&Values::name, std::move(v)); }),
        editor::match_block(
            values.match_type,
            [this](std::string m) { form_.edit(&Values::match_type, std::move(m)); }),
        editor::list_block(
            "Conditions", editor::condition_rows<ConditionRow>(form_, &Values::conditions),
            "+ Add Condition",
            [this] {
                form_.update([](Values& v) { v.conditions.push_back({"from", "contains", ""}); });
            }),
        editor::save_block(
            form_.saving(), [this] { start_save(); }, cancel_link()));
}

Node FilterFormPage::render() const {
    return editor::page(props().filter_id ? "Edit Saved Search" : "New Saved Search",
                        editor::body(filter_.status(), retry_notice(filter_), cancel_link(),
                                     [this] { return form(); }));
}

}  // namespace tessarin::components
