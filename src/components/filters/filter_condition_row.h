#pragma once

#include <cstddef>

#include "models/filter.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct ConditionRowProps {
    std::size_t index = 0;
    models::FilterCondition condition;
    ui::Callback<models::FilterCondition> on_change;
    ui::Callback<> on_remove;
    bool can_remove = false;

    bool operator==(const ConditionRowProps&) const = default;
};

// One condition of a saved search (all nine fields, "body" included).
class ConditionRow : public ui::Component<ConditionRowProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
