#pragma once

// The rows of the rule editor: one condition, one action. They keep no state
// of their own; the editor owns the lists and replaces or removes entries
// when a row reports a change.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "components/condition_vocabulary.h"
#include "models/filter.h"
#include "models/folder.h"
#include "models/rule.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

// The action types in the order the action-type select offers them.
std::span<const Choice> action_types();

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

struct ActionRowProps {
    std::size_t index = 0;
    models::RuleAction action;
    std::vector<models::Folder> folders;
    ui::Callback<models::RuleAction> on_change;
    ui::Callback<> on_remove;
    bool can_remove = false;

    bool operator==(const ActionRowProps&) const = default;
};

class ActionRow : public ui::Component<ActionRowProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
