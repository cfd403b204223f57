#pragma once

// One condition of the rule editor. It keeps no state of its own: the editor
// owns the list and replaces or removes the entry when the row reports a
// change.

#include <cstddef>

#include "models/filter.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct RuleConditionRowProps {
    std::size_t index = 0;
    models::FilterCondition condition;
    ui::Callback<models::FilterCondition> on_change;
    ui::Callback<> on_remove;
    bool can_remove = false;

    bool operator==(const RuleConditionRowProps&) const = default;
};

class RuleConditionRow : public ui::Component<RuleConditionRowProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
