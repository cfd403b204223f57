/*
 * Creates or edits a saved search. The constructor and props_changed start load when there is a
 * filter id, and load fills the name, match type and conditions that the inputs then change.
 * start_save checks them and hands copies to save, which creates or updates the filter and opens
 * its view. loads_ decides what render shows, while saving_ is begun in start_save and ended on
 * each failing path.
 */
#include "components/saved_search/saved_search_editor.h"

#include <fmt/format.h>

#include <utility>

#include "components/common/condition_vocabulary.h"
#include "components/common/editor_parts.h"
#include "models/json_writer.h"
#include "routes/route.h"
#include "server_fns/filters.h"
#include "text/trim.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

FilterFormPage::FilterFormPage() {
    if (props().filter_id) {
        spawn(load_slot_, [this] { return load(); });
    } else {
        // A new search has nothing to read, so its load counts as done at once and the form can be
        // shown.
        loads_.succeeded();
    }
}

void FilterFormPage::props_changed(const FilterFormPageProps& previous) {
    // Without this return, a change of another prop would start a read and overwrite edits in
    // progress.
    if (previous.filter_id == props().filter_id) return;
    if (props().filter_id) {
        spawn(load_slot_, [this] { return load(); });
    } else {
        // A read still running for the old filter would otherwise fill the new search's fields
        // when it came back.
        load_slot_.cancel();
        loads_.succeeded();
    }
}

// Needs a filter id in the props, since it dereferences it; both callers test for one before they
// spawn it.
Task<void> FilterFormPage::load() const {
    auto filter = co_await server_fns::get_filter(props().account_id, *props().filter_id);
    if (filter) {
        name_.set(filter->name);
        match_type_.set(filter->match_type);
        if (!filter->conditions.empty()) conditions_.set(filter->conditions);
        loads_.succeeded();
    } else {
        loads_.failed(fmt::format("Could not load saved search: {}", filter.error().text()));
    }
}

void FilterFormPage::start_save() const {
    // The load error is tested first, so saving_ is not begun after a failed read. Once begin has
    // succeeded, a path that stays on the page must call end, or the form would go on showing a
    // save in progress.
    if (loads_.peek().error || !saving_.begin()) return;
    // Trimmed before the check, so a name of spaces alone is checked as an empty one.
    std::string name(text::trim_space(name_.peek()));
    if (auto problem = editor::check_name_and_conditions(name, conditions_.peek())) {
        error_.set(std::move(*problem));
        saving_.end();
        return;
    }
    error_.set(std::nullopt);
    // Name, match type and conditions are fixed here, the last already as JSON, so later typing
    // does not alter what is sent.
    spawn([this, name = std::move(name), match_type = match_type_.peek(),
           conditions = models::to_json(conditions_.peek())]() mutable {
        return save(std::move(name), std::move(match_type), std::move(conditions));
    });
}

Task<void> FilterFormPage::save(std::string name, std::string match_type,
                                std::string conditions_json) const {
    // Copied before the wait, so the view opened at the end belongs to the account the call was
    // made for.
    const std::string account_id = props().account_id;
    // An update goes on with the id it was given and a create with the one the server returned, so
    // both can end in the same push.
    std::int64_t saved_id = 0;
    if (const auto filter_id = props().filter_id) {
        auto done = co_await server_fns::update_filter(account_id, *filter_id, name, match_type,
                                                       conditions_json);
        if (!done) {
            error_.set(done.error().text());
            saving_.end();
            co_return;
        }
        saved_id = *filter_id;
    } else {
        auto created =
            co_await server_fns::create_filter(account_id, name, match_type, conditions_json);
        if (!created) {
            error_.set(created.error().text());
            saving_.end();
            co_return;
        }
        saved_id = *created;
    }
    use_context<Navigator<Route>>().push(Route::FilterView{account_id, std::to_string(saved_id)});
}

Node FilterFormPage::form() const {
    const auto& error = error_.get();
    return div(
        {cls("p-6 space-y-6 max-w-2xl")}, error ? editor::error_box(*error) : none(),
        editor::name_block("e.g. Unread from Alice", name_.get(),
                           [this](std::string v) { name_.set(std::move(v)); }),
        editor::match_block(match_type_.get(),
                            [this](std::string m) { match_type_.set(std::move(m)); }),
        editor::list_block(
            "Conditions", editor::condition_rows<ConditionRow>(conditions_), "+ Add Condition",
            [this] { conditions_.update([](auto& v) {
                         v.push_back({"from", "contains", ""});
                     }); }),
        editor::save_block(
            saving_.get(), [this] { start_save(); },
            link_to(Route(Route::Inbox{}), {cls(editor::kCancelClasses)}, "Cancel")));
}

Node FilterFormPage::render() const {
    return editor::page(props().filter_id ? "Edit Saved Search" : "New Saved Search",
                        editor::body(loads_.get(), [this] { return form(); }));
}

}  // namespace tessarin::components
