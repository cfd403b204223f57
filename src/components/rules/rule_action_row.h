#pragma once

// One action of the rule editor. It keeps no state of its own: the editor
// owns the list and replaces or removes the entry when the row reports a
// change.

#include <cstddef>
#include <span>
#include <vector>

#include "components/common/condition_vocabulary.h"
#include "models/folder.h"
#include "models/rule.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

// The action types in the order the action-type select offers them.
std::span<const Choice> action_types();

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
