#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/common/busy_action.h"
#include "components/saved_search/saved_search_condition_row.h"
#include "models/filter.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct FilterFormPageProps {
    std::string account_id;
    std::optional<std::int64_t> filter_id;  // none: a new saved search

    bool operator==(const FilterFormPageProps&) const = default;
};

// The saved-search editor.
class FilterFormPage : public ui::Component<FilterFormPageProps> {
public:
    FilterFormPage();
    void props_changed(const FilterFormPageProps& previous) override;
    ui::Node render() const override;

private:
    ui::Task<void> load() const;
    ui::Task<void> save(std::string name, std::string match_type,
                        std::string conditions_json) const;
    void start_save() const;
    ui::Node form() const;

    ui::Signal<std::string> name_{std::string()};
    ui::Signal<std::string> match_type_{std::string("all")};
    ui::Signal<std::vector<models::FilterCondition>> conditions_{
        std::vector<models::FilterCondition>{{"from", "contains", ""}}};
    // The Save button is disabled while a save runs.
    BusyAction saving_;
    ui::Signal<std::optional<std::string>> error_{std::nullopt};
    // While the saved search could not be read no Save is offered, so the
    // stored search cannot be overwritten with an empty one.
    ui::LoadState loads_;
    ui::TaskSlot load_slot_;
};

}  // namespace tessarin::components
