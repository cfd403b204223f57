#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/editor_parts.h"
#include "components/common/form.h"
#include "components/filters/filter_condition_row.h"
#include "models/filter.h"
#include "text/trim.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct FilterFormPageProps {
    std::string account_id;
    std::optional<std::int64_t> filter_id;  // none: a new saved search

    bool operator==(const FilterFormPageProps&) const = default;
};

// The saved-search editor's fields.
struct FilterFormValues {
    std::string name;
    std::string match_type = "all";
    std::vector<models::FilterCondition> conditions{{"from", "contains", ""}};

    bool operator==(const FilterFormValues&) const = default;
};

// The saved-search editor.
class FilterFormPage : public ui::Component<FilterFormPageProps> {
public:
    ui::Node render() const override;

private:
    // The saved search of the page's account and id, once read; the form
    // holds it from then on.
    using FilterKey = std::pair<std::string, std::int64_t>;
    ui::Task<std::expected<models::SavedFilter, std::string>> read_filter(FilterKey key) const;
    ui::Node cancel_link() const;
    ui::Task<void> save(FilterFormValues values) const;
    void start_save() const;
    ui::Node form() const;

    using Values = FilterFormValues;

    // The Save button is disabled while a save runs.
    Form<Values> form_{Values{}, [](const Values& v) {
                           return editor::check_name_and_conditions(
                               std::string(text::trim_space(v.name)), v.conditions);
                       }};
    // While the saved search could not be read no Save is offered, so the
    // stored search cannot be overwritten with an empty one; nor is a search
    // read for another key on show while this one's is read. A new saved
    // search reads nothing.
    ui::Resource<models::SavedFilter> filter_ = use_resource(
        [this]() -> std::optional<FilterKey> {
            if (!props().filter_id) return std::nullopt;
            return FilterKey(props().account_id, *props().filter_id);
        },
        [this](const FilterKey& key) { return read_filter(key); });
};

}  // namespace tessarin::components
