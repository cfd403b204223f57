#pragma once

// The words both condition editors (saved searches and rules) offer: the
// message fields a condition can test, the operators of each kind of field,
// the value control of each kind and the two match types. The back end reads
// the values; the labels are only shown.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/filter.h"
#include "ui/engine/callback.h"
#include "ui/engine/node.h"

namespace tessarin::components {

enum class ConditionKind { Text, Date, YesNo };

struct Choice {
    std::string_view value;
    std::string_view label;
};

// The fields in the order the field select offers them: all nine for saved
// searches, the same without "body" for rules.
std::span<const Choice> filter_fields();
std::span<const Choice> rule_fields();

// Exact, case-sensitive: an unknown or empty field is a text field.
ConditionKind condition_kind(std::string_view field);

std::span<const Choice> operators_of(ConditionKind kind);

// What a condition gets when its field changes to `field`.
models::FilterCondition condition_for_field(std::string field);

std::span<const Choice> match_types();

// The field select, the operator select and the value control of one
// condition, in that order; every change hands a whole new condition to
// `on_change`.
std::vector<ui::Node> condition_controls(const models::FilterCondition& condition,
                                         std::span<const Choice> fields,
                                         std::function<void(models::FilterCondition)> changed);

// One condition row of either editor: the three controls, then the remove
// button when the editor allows removal.
ui::Node condition_row(const models::FilterCondition& condition, std::span<const Choice> fields,
                       ui::Callback<models::FilterCondition> changed, ui::Callback<> on_remove,
                       bool can_remove);

// The small "x" button that removes a row.
ui::Node remove_button(ui::Callback<> on_remove);

// The "match_type" radio group: one label per match type holding its radio
// and its text, with `label_classes`; choosing one calls `on_choose`.
std::vector<ui::Node> match_type_radios(const std::string& current, std::string label_classes,
                                        std::function<void(std::string)> on_choose);

}  // namespace tessarin::components
