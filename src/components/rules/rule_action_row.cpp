/*
 * Draws one action as a type select, a folder select when the action is a move, and a remove
 * button when the props allow it. Both selects read their current choice from the props, and a
 * change builds a whole new RuleAction for on_change.
 */
#include "components/rules/rule_action_row.h"

#include <array>
#include <string>
#include <utility>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

// The first text goes into action_type and the second is what the user reads, so "mark_flagged" is
// offered as "Star".
constexpr std::array<Choice, 4> kActionTypes{{
    {"move", "Move to Folder"},
    {"mark_read", "Mark as Read"},
    {"mark_flagged", "Star"},
    {"delete", "Delete"},
}};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const Choice> action_types() { return kActionTypes; }

Node ActionRow::render() const {
    const auto& action = props().action;
    std::vector<Node> type_options;
    for (const auto& t : kActionTypes) {
        type_options.push_back(option({option_value(std::string(t.value))}, std::string(t.label)));
    }
    Node type_select = select(
        {cls("px-2 py-1.5 text-sm border border-gray-300 rounded bg-white"),
         value(action.action_type), on_change([on_change = props().on_change](const Event& e) {
             // Every change of type starts without a value, also a
             // change back to "move".
             on_change(models::RuleAction{e.value, ""});
         })},
        std::move(type_options));

    Node folder_select;
    if (action.action_type == "move") {
        std::vector<Node> folder_options;
        // The empty value stands for a move without a target, which validate_rule rejects.
        folder_options.push_back(option({option_value("")}, "Select folder..."));
        for (const auto& f : props().folders) {
            folder_options.push_back(option({option_value(std::to_string(f.id))}, f.name));
        }
        folder_select = select(
            {cls("flex-1 px-2 py-1.5 text-sm border border-gray-300 rounded bg-white"),
             value(action.value),
             on_change([on_change = props().on_change, type = action.action_type](const Event& e) {
                 // The type is carried along unchanged, so choosing folder 12 reports {"move",
                 // "12"}.
                 on_change(models::RuleAction{type, e.value});
             })},
            std::move(folder_options));
    }
    return div({cls("flex items-center gap-2")}, std::move(type_select), std::move(folder_select),
               props().can_remove ? remove_button(props().on_remove) : none());
}

}  // namespace tessarin::components
