/*
 * Loads, edits and saves one mail rule. The constructor starts the folder read, while the rule_
 * resource calls read_rule when the props hold a rule id, and that fills form_ with the stored
 * values. The inputs write each edit into form_, and form() draws from it. Save goes through
 * start_save, which takes a copy of the values, to save, which creates or updates the rule and
 * then opens the rule list, or hands the error text back to form_.
 */
#include "components/rules/rule_form.h"

#include <fmt/format.h>

#include <utility>

#include "components/common/condition_vocabulary.h"
#include "components/common/editor_parts.h"
#include "components/common/retry.h"
#include "components/rules/rule_action_row.h"
#include "components/rules/rule_condition_row.h"
#include "models/json_writer.h"
#include "models/server_call_error.h"
#include "routes/route.h"
#include "server_fns/folders.h"
#include "server_fns/rules.h"
#include "text/trim.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

// Expects the name already trimmed, as the form's check passes it, and returns nullopt when
// nothing is wrong. With the actions {"mark_read", ""} and {"move", ""} the first passes and the
// second gives the target folder message.
std::optional<std::string> validate_rule(const std::string& trimmed_name,
                                         const std::vector<models::FilterCondition>& conditions,
                                         const std::vector<models::RuleAction>& actions) {
    if (auto problem = editor::check_name_and_conditions(trimmed_name, conditions)) return problem;
    if (actions.empty()) return "At least one action is required";
    for (const auto& a : actions) {
        // A fresh form starts with an empty move, so it fails here until a folder is picked or the
        // type is changed.
        if (a.action_type == "move" && a.value.empty()) {
            return "Move actions must have a target folder";
        }
    }
    return std::nullopt;
}

// Folders are read for a new rule too, since its first action is a move. The body runs after all
// members are built, so folder_lists_ is ready although it is declared last.
RuleFormPage::RuleFormPage() {
    spawn([this] { return load_folders(); });
}

// If the read gives nothing, folders_ keeps what it had, at first an empty list, and a move row
// then offers just its placeholder.
Task<void> RuleFormPage::load_folders() const {
    auto folders = co_await folder_lists_.current(props().account_id);
    if (folders) folders_.set(std::move(*folders));
}

// Reads by the key it is given rather than by props(), so the answer belongs to the key the
// resource asked for.
Task<std::expected<models::FilterRule, std::string>> RuleFormPage::read_rule(RuleKey key) const {
    auto rule = co_await server_fns::get_rule(key.first, key.second);
    if (!rule)
        co_return std::unexpected(fmt::format("Could not load rule: {}", rule.error().text()));
    // Starts from the form's present values, because a rule stored without conditions or actions
    // leaves those rows as they are. On a fresh form that keeps one row of each to edit.
    Values read = form_.peek();
    read.name = rule->name;
    read.enabled = rule->enabled;
    read.priority = rule->priority;
    // Both priority fields must be set together: the input shows the text while save sends the
    // number. A stored priority of 5 gives 5 and "5".
    read.priority_text = std::to_string(rule->priority);
    read.match_type = rule->match_type;
    read.stop_processing = rule->stop_processing;
    if (!rule->conditions.empty()) read.conditions = rule->conditions;
    if (!rule->actions.empty()) read.actions = rule->actions;
    form_.reset(std::move(read));
    co_return std::move(*rule);
}

// Built for two places: beside the Save button, and for editor::body, which gets it apart from the
// form.
Node RuleFormPage::cancel_link() const {
    return link_to(Route(Route::RuleList{props().account_id}), {cls(editor::kCancelClasses)},
                   "Cancel");
}

void RuleFormPage::start_save() const {
    // A failed read offers no form; nothing may overwrite the stored rule.
    if (!rule_.peek_status().ok() || !form_.begin_save()) return;
    // Clears the message of an earlier attempt, so that it does not stand over the new one.
    form_.clear_status();
    // The values are copied now, so typing while the save runs does not change what is sent. The
    // lambda is mutable so that it can move its copy into save, whose own parameter then lives
    // across the waits.
    spawn([this, values = form_.peek()]() mutable { return save(std::move(values)); });
}

Task<void> RuleFormPage::save(Values values) const {
    // Copied before the first wait, so the list opened at the end is that of the account the rule
    // was saved under, even if the props change meanwhile.
    const std::string account_id = props().account_id;
    // The form holds the name as typed and its check trims it separately, so it is trimmed again
    // here: " News " is sent as "News".
    const std::string name(text::trim_space(values.name));
    const std::string conditions_json = models::to_json(values.conditions);
    const std::string actions_json = models::to_json(values.actions);
    // Keeps the error beyond the branch whose result held it, so update and create share the
    // handling below.
    std::optional<models::ServerCallError> failure;
    if (props().rule_id) {
        auto done = co_await server_fns::update_rule(
            account_id, *props().rule_id, name, values.enabled, values.priority, values.match_type,
            conditions_json, actions_json, values.stop_processing);
        if (!done) failure = done.error();
    } else {
        auto created = co_await server_fns::create_rule(
            account_id, name, values.enabled, values.priority, values.match_type, conditions_json,
            actions_json, values.stop_processing);
        if (!created) failure = created.error();
    }
    if (failure) {
        form_.save_failed(failure->text());
        co_return;
    }
    use_context<Navigator<Route>>().push(Route::RuleList{account_id});
}

Node RuleFormPage::form() const {
    const Values& values = form_.get();
    std::vector<Node> action_rows;
    const auto& actions = values.actions;
    const auto& folders = folders_.get();
    // Each row's callbacks carry its index, so a change or removal goes back to that entry of
    // Values::actions. A lone action gets no remove button, because a rule without actions fails
    // validate_rule; with two, both rows have one.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        action_rows.push_back(
            component<ActionRow>({.index = i,
                                  .action = actions[i],
                                  .folders = folders,
                                  .on_change = editor::change_at(form_, &Values::actions, i),
                                  .on_remove = editor::remove_at(form_, &Values::actions, i),
                                  .can_remove = actions.size() > 1}));
    }
    const auto& status = form_.status();
    return div(
        {cls("p-6 space-y-6 max-w-2xl")}, status ? editor::error_box(status->text) : none(),
        editor::name_block("e.g. Move newsletters to Reading", values.name,
                           [this](std::string v) { form_.edit(&Values::name, std::move(v)); }),
        div({cls("flex gap-6 items-center")},
            label(
                {cls("flex items-center gap-2 text-sm")},
                input({type("checkbox"), checked(values.enabled), on_change([this](const Event& e) {
                           form_.edit(&Values::enabled, e.checked);
                       })}),
                "Enabled"),
            div({cls("flex items-center gap-2")},
                label({cls("text-sm font-medium text-gray-700")}, "Priority"),
                input({type("number"),
                       cls("w-20 px-2 py-1 text-sm border border-gray-300 rounded "
                           "focus:outline-none focus:ring-2 focus:ring-blue-500"),
                       value(values.priority_text), on_input([this](const Event& e) {
                           // The field shows what was typed; anything that is
                           // not a whole number keeps the last number.
                           form_.edit(&Values::priority_text, e.value);
                           // Typing 1.5 leaves "1.5" in the field while priority keeps the 1 read
                           // from the first digit, and 1 is what a save sends.
                           if (auto n = routes::parse_id(e.value)) {
                               form_.edit(&Values::priority, *n);
                           }
                       })}))),
        editor::match_block(
            values.match_type,
            [this](std::string m) { form_.edit(&Values::match_type, std::move(m)); }),
        editor::list_block(
            "Conditions", editor::condition_rows<RuleConditionRow>(form_, &Values::conditions),
            "+ Add Condition",
            [this] {
                form_.update([](Values& v) { v.conditions.push_back({"from", "contains", ""}); });
            }),
        editor::list_block(
            "Actions", std::move(action_rows), "+ Add Action",
            [this] { form_.update([](Values& v) {
                         // An added action starts as mark_read, which needs no value, so the new
                         // row passes validate_rule as it stands, unlike an empty move.
                         v.actions.push_back({"mark_read", ""});
                     }); }),
        div(label({cls("flex items-center gap-2 text-sm")},
                  input({type("checkbox"), checked(values.stop_processing),
                         on_change([this](const Event& e) {
                             form_.edit(&Values::stop_processing, e.checked);
                         })}),
                  "Stop processing further rules after this one matches")),
        editor::save_block(
            form_.saving(), [this] { start_save(); }, cancel_link()));
}

// The form is handed over as a function and not as a finished node, so it need not be built when
// the rule's status rules it out.
Node RuleFormPage::render() const {
    return editor::page(props().rule_id ? "Edit Rule" : "New Rule",
                        editor::body(rule_.status(), retry_notice(rule_), cancel_link(),
                                     [this] { return form(); }));
}

}  // namespace tessarin::components
