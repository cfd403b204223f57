/*
 * Shows one account's rules as rows with a short summary, an edit link and a delete button. The
 * rules_ resource reads the list, and render picks one of four bodies from its value and status:
 * the error, a loading text, a note that there are no rules, or the rows. Delete spawns remove,
 * which calls the server, reads the list again and puts it into rules_ for the next drawing. The
 * free functions turn a rule into text and do not touch the page.
 */
#include "components/rules/rule_list.h"

#include <fmt/format.h>

#include "components/common/retry.h"
#include "components/common/still_waiting.h"
#include "routes/route.h"
#include "server_fns/rules.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

namespace {

// {"move", "12"} gives "move to folder #12": the folder appears by its id, as this page reads no
// folder names. A type that is not listed here is written as stored, so the summary still shows
// something for it.
std::string action_label(const models::RuleAction& action) {
    if (action.action_type == "move") return "move to folder #" + action.value;
    if (action.action_type == "delete") return "delete";
    if (action.action_type == "mark_read") return "mark read";
    if (action.action_type == "mark_flagged") return "star";
    return action.action_type;
}

// Five items a to e give "a, b +3", two give "a, b", and an empty list gives an empty string. The
// write function turns one item into text and is called for at most two of them.
template <class T, class F>
std::string first_two(const std::vector<T>& items, F write) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < 2; ++i) {
        if (i > 0) out += ", ";
        out += write(items[i]);
    }
    // The test also keeps the unsigned subtraction from wrapping round on a shorter list.
    if (items.size() > 2) out += fmt::format(" +{}", items.size() - 2);
    return out;
}

// Zero takes the plural, as in "0 conditions".
std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// A condition from, contains, news with a move to folder 12 reads "If from contains news → move to
// folder #12". The match type is not part of the text, so rules that differ in that alone read the
// same.
std::string format_rule_summary(const models::FilterRule& rule) {
    const std::string conditions = first_two(rule.conditions, [](const auto& c) {
        return fmt::format("{} {} {}", c.field, c.operator_, c.value);
    });
    const std::string actions = first_two(rule.actions, action_label);
    return fmt::format("If {} \u2192 {}", conditions, actions);
}

// The account is copied before the first wait and compared after each one, because the page may be
// given another account meanwhile, and the old account's list must not land in rules_. A failed
// delete or a failed second read leaves the rows as they are.
Task<void> RuleListPage::remove(std::int64_t rule_id) const {
    const std::string account_id = props().account_id;
    auto deleted = co_await server_fns::delete_rule(account_id, rule_id);
    if (!deleted || account_id != props().account_id) co_return;
    // Reading the list again, and not just dropping the row, brings in other changes made on the
    // server too.
    auto rules = co_await server_fns::list_rules(account_id);
    if (rules && account_id == props().account_id) rules_.take(std::move(*rules));
}

Node RuleListPage::render() const {
    const std::string& account_id = props().account_id;
    Node header = div({cls("p-4 border-b border-gray-200 flex items-center justify-between")},
                      h2({cls("text-lg font-semibold text-gray-800")}, "Mail Rules"),
                      link_to(Route(Route::RuleNew{account_id}),
                              {cls("px-3 py-1.5 bg-blue-600 text-white text-sm rounded-lg "
                                   "hover:bg-blue-700 transition-colors")},
                              "+ New Rule"));
    Node body;
    // Stands in while there is no value, so the branches below can test rules.empty() without
    // asking for one first.
    static const std::vector<models::FilterRule> kNone;
    const auto& rules = rules_.value() ? *rules_.value() : kNone;
    const ui::LoadStatus& load = rules_.status();
    // The order of these tests matters. The error comes before loading, so a retry does not hide
    // it, and it needs an empty list, so three rules already on show stay there when a later read
    // fails.
    if (const auto& error = load.error; error && rules.empty()) {
        // While it is tried again the failure stays on show.
        body = div({cls("p-6 text-center text-sm break-words")}, p({cls("text-red-600")}, *error),
                   div({cls("flex justify-center")}, retry_notice(rules_)));
    } else if (load.loading && !rules_.value()) {
        // Reached only without a value: an empty list that is being read again keeps the "No rules
        // yet" text.
        body = div({cls("p-6 text-gray-400")}, "Loading...",
                   component<StillWaiting>({.text = "Still waiting for the mail back end...",
                                            .classes = "block mt-2 text-sm text-gray-500"}));
    } else if (rules.empty()) {
        body = div({cls("p-6 text-center text-gray-500")}, p({cls("text-lg mb-2")}, "No rules yet"),
                   p({cls("text-sm")},
                     "Rules automatically apply actions to incoming emails during sync."));
    } else {
        std::vector<Node> rows;
        rows.reserve(rules.size());
        for (const auto& rule : rules) {
            // Copied out because the click handler runs after this loop, when the reference to the
            // rule is gone.
            const std::int64_t rule_id = rule.id;
            rows.push_back(
                div({cls("flex items-center gap-4 px-4 py-3 hover:bg-gray-50")},
                    div({cls(std::string("w-2 h-2 rounded-full flex-shrink-0 ") +
                             (rule.enabled ? "bg-green-500" : "bg-gray-300"))}),
                    div({cls("flex-1 min-w-0")},
                        div({cls("text-sm font-medium text-gray-800 truncate")}, rule.name),
                        div({cls("text-xs text-gray-500 mt-0.5"), data("part", "rule-counts")},
                            fmt::format("{} condition{}, {} action{}", rule.conditions.size(),
                                        plural(rule.conditions.size()), rule.actions.size(),
                                        plural(rule.actions.size())),
                            rule.stop_processing
                                ? span({cls("ml-2 text-amber-600")}, "stops processing")
                                : none()),
                        div({cls("text-xs text-gray-400 mt-0.5")}, format_rule_summary(rule))),
                    span({cls("text-xs text-gray-400 flex-shrink-0")},
                         fmt::format("P{}", rule.priority)),
                    link_to(Route(Route::RuleEdit{account_id, std::to_string(rule_id)}),
                            {cls("px-2 py-1 text-sm text-blue-600 hover:bg-blue-50 rounded "
                                 "transition-colors")},
                            "Edit"),
                    button({cls("px-2 py-1 text-sm text-red-500 hover:bg-red-50 rounded "
                                "transition-colors"),
                            on_click([this, rule_id] {
                                spawn([this, rule_id] { return remove(rule_id); });
                            })},
                           "Delete")));
        }
        body = div({cls("divide-y divide-gray-100"), data("part", "rule-list")}, std::move(rows));
    }
    // The header stands above whichever body was chosen, so a new rule can be started while the
    // list loads or after it failed.
    return div({cls("flex-1 flex flex-col overflow-y-auto bg-white")}, std::move(header),
               std::move(body));
}

}  // namespace tessarin::components
