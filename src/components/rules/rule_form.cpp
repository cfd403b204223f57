#include "components/rules/rule_form.h"

#include <fmt/format.h>

#include <utility>

#include "components/common/condition_vocabulary.h"
#include "components/common/editor_parts.h"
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

std::optional<std::string> validate_rule(const std::string& trimmed_name,
                                         const std::vector<models::FilterCondition>& conditions,
                                         const std::vector<models::RuleAction>& actions) {
    if (auto problem = editor::check_name_and_conditions(trimmed_name, conditions)) return problem;
    if (actions.empty()) return "At least one action is required";
    for (const auto& a : actions) {
        if (a.action_type == "move" && a.value.empty()) {
            return "Move actions must have a target folder";
        }
    }
    return std::nullopt;
}

RuleFormPage::RuleFormPage() {
    spawn([this] { return load_folders(); });
    if (props().rule_id) {
        spawn(rule_slot_, [this] { return load_rule(); });
    } else {
        load_.succeeded();
    }
}

void RuleFormPage::props_changed(const RuleFormPageProps& previous) {
    if (previous.rule_id == props().rule_id) return;
    if (props().rule_id) {
        spawn(rule_slot_, [this] { return load_rule(); });
    } else {
        rule_slot_.cancel();
        load_.succeeded();
    }
}

Task<void> RuleFormPage::load_folders() const {
    auto folders = co_await folder_lists_.current(props().account_id);
    if (folders) folders_.set(std::move(*folders));
}

Task<void> RuleFormPage::load_rule() const {
    auto rule = co_await server_fns::get_rule(props().account_id, *props().rule_id);
    if (rule) {
        name_.set(rule->name);
        enabled_.set(rule->enabled);
        priority_.set(rule->priority);
        priority_text_.set(std::to_string(rule->priority));
        match_type_.set(rule->match_type);
        stop_processing_.set(rule->stop_processing);
        if (!rule->conditions.empty()) conditions_.set(rule->conditions);
        if (!rule->actions.empty()) actions_.set(rule->actions);
        load_.succeeded();
    } else {
        load_.failed(fmt::format("Could not load rule: {}", rule.error().text()));
    }
}

void RuleFormPage::start_save() const {
    // A failed read offers no form; nothing may overwrite the stored rule.
    if (load_.peek().error) return;
    if (!saving_.begin()) return;
    std::string name(text::trim_space(name_.peek()));
    if (auto problem = validate_rule(name, conditions_.peek(), actions_.peek())) {
        error_.set(std::move(*problem));
        saving_.end();
        return;
    }
    error_.set(std::nullopt);
    spawn([this, name = std::move(name), conditions = models::to_json(conditions_.peek()),
           actions = models::to_json(actions_.peek())]() mutable {
        return save(std::move(name), std::move(conditions), std::move(actions));
    });
}

Task<void> RuleFormPage::save(std::string name, std::string conditions_json,
                              std::string actions_json) const {
    const std::string account_id = props().account_id;
    const bool enabled = enabled_.peek();
    const std::int64_t priority = priority_.peek();
    const std::string match_type = match_type_.peek();
    const bool stop = stop_processing_.peek();
    std::optional<models::ServerCallError> failure;
    if (props().rule_id) {
        auto done =
            co_await server_fns::update_rule(account_id, *props().rule_id, name, enabled, priority,
                                             match_type, conditions_json, actions_json, stop);
        if (!done) failure = done.error();
    } else {
        auto created = co_await server_fns::create_rule(
            account_id, name, enabled, priority, match_type, conditions_json, actions_json, stop);
        if (!created) failure = created.error();
    }
    if (failure) {
        error_.set(failure->text());
        saving_.end();
        co_return;
    }
    use_context<Navigator<Route>>().push(Route::RuleList{account_id});
}

Node RuleFormPage::form() const {
    std::vector<Node> action_rows;
    const auto& actions = actions_.get();
    const auto& folders = folders_.get();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        action_rows.push_back(component<ActionRow>({.index = i,
                                                    .action = actions[i],
                                                    .folders = folders,
                                                    .on_change = editor::change_at(actions_, i),
                                                    .on_remove = editor::remove_at(actions_, i),
                                                    .can_remove = actions.size() > 1}));
    }
    const auto& error = error_.get();
    return div(
        {cls("p-6 space-y-6 max-w-2xl")}, error ? editor::error_box(*error) : none(),
        editor::name_block("e.g. Move newsletters to Reading", name_.get(),
                           [this](std::string v) { name_.set(std::move(v)); }),
        div({cls("flex gap-6 items-center")},
            label({cls("flex items-center gap-2 text-sm")},
                  input({type("checkbox"), checked(enabled_.get()),
                         on_change([this](const Event& e) { enabled_.set(e.checked); })}),
                  "Enabled"),
            div({cls("flex items-center gap-2")},
                label({cls("text-sm font-medium text-gray-700")}, "Priority"),
                input({type("number"),
                       cls("w-20 px-2 py-1 text-sm border border-gray-300 rounded "
                           "focus:outline-none focus:ring-2 focus:ring-blue-500"),
                       value(priority_text_.get()), on_input([this](const Event& e) {
                           // The field shows what was typed; anything that is
                           // not a whole number keeps the last number.
                           priority_text_.set(e.value);
                           if (auto n = routes::parse_id(e.value)) priority_.set(*n);
                       })}))),
        editor::match_block(match_type_.get(),
                            [this](std::string m) { match_type_.set(std::move(m)); }),
        editor::list_block(
            "Conditions", editor::condition_rows<RuleConditionRow>(conditions_), "+ Add Condition",
            [this] { conditions_.update([](auto& v) {
                         v.push_back({"from", "contains", ""});
                     }); }),
        editor::list_block("Actions", std::move(action_rows), "+ Add Action",
                           [this] {
                               actions_.update([](auto& v) { v.push_back({"mark_read", ""}); });
                           }),
        div(label({cls("flex items-center gap-2 text-sm")},
                  input({type("checkbox"), checked(stop_processing_.get()),
                         on_change([this](const Event& e) { stop_processing_.set(e.checked); })}),
                  "Stop processing further rules after this one matches")),
        editor::save_block(
            saving_.get(), [this] { start_save(); },
            link_to(Route(Route::RuleList{props().account_id}), {cls(editor::kCancelClasses)},
                    "Cancel")));
}

Node RuleFormPage::render() const {
    return editor::page(props().rule_id ? "Edit Rule" : "New Rule",
                        editor::body(load_.get(), [this] { return form(); }));
}

}  // namespace tessarin::components
