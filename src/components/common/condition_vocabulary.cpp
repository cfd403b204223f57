/*
 * Supplies the choices of the condition editors and builds the controls that edit one condition. A
 * field name is sorted into a kind by condition_kind, and that kind decides the operators offered,
 * the value control drawn and the defaults a condition takes when its field changes. The controls
 * keep no state: each event builds a complete condition from the one that was drawn and passes it
 * to the caller's callback, and the new values show once the caller draws again with them.
 */
#include "components/common/condition_vocabulary.h"

#include <array>
#include <memory>
#include <utility>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr std::array<Choice, 9> kFields{{
    {"from", "From"},
    {"from_name", "From Name"},
    {"to", "To"},
    {"subject", "Subject"},
    {"body", "Body"},
    {"date", "Date"},
    {"is_read", "Read"},
    {"is_flagged", "Flagged"},
    {"has_attachments", "Has Attachments"},
}};

// Kept by hand beside kFields: a field added there reaches the rule editor only when it is added
// here too, and a field that is not text also needs a case in condition_kind.
constexpr std::array<Choice, 8> kRuleFields{{
    {"from", "From"},
    {"from_name", "From Name"},
    {"to", "To"},
    {"subject", "Subject"},
    {"date", "Date"},
    {"is_read", "Read"},
    {"is_flagged", "Flagged"},
    {"has_attachments", "Has Attachments"},
}};

constexpr std::array<Choice, 2> kYesNoOperators{{{"is", "Is"}, {"is_not", "Is Not"}}};
// "is" appears in all three operator lists, but changing the field still resets the operator,
// because condition_for_field starts a fresh condition.
constexpr std::array<Choice, 3> kDateOperators{
    {{"before", "Before"}, {"after", "After"}, {"is", "Is"}}};
constexpr std::array<Choice, 4> kTextOperators{{{"contains", "Contains"},
                                                {"not_contains", "Does Not Contain"},
                                                {"is", "Is"},
                                                {"is_not", "Is Not"}}};

constexpr std::array<Choice, 2> kMatchTypes{
    {{"all", "All conditions (AND)"}, {"any", "Any condition (OR)"}}};

constexpr std::string_view kSelectClasses =
    "px-2 py-1.5 text-sm border border-gray-300 rounded bg-white";

std::vector<Node> options(std::span<const Choice> choices) {
    std::vector<Node> out;
    out.reserve(choices.size());
    for (const auto& c : choices) {
        out.push_back(option({option_value(std::string(c.value))}, std::string(c.label)));
    }
    return out;
}

}  // namespace

std::span<const Choice> filter_fields() { return kFields; }
std::span<const Choice> rule_fields() { return kRuleFields; }

// The comparison is with the stored values, not the labels: "is_read" gives YesNo, while "Read"
// would fall through to Text.
ConditionKind condition_kind(std::string_view field) {
    if (field == "is_read" || field == "is_flagged" || field == "has_attachments") {
        return ConditionKind::YesNo;
    }
    if (field == "date") return ConditionKind::Date;
    return ConditionKind::Text;
}

std::span<const Choice> operators_of(ConditionKind kind) {
    switch (kind) {
        case ConditionKind::YesNo:
            return kYesNoOperators;
        case ConditionKind::Date:
            return kDateOperators;
        case ConditionKind::Text:
            // Text leaves the switch so that the return below serves it and also gives the
            // function a result for a value outside the enum.
            break;
    }
    return kTextOperators;
}

models::FilterCondition condition_for_field(std::string field) {
    // The kind is worked out before any branch moves `field` away. The old operator and value are
    // dropped, since they may not fit the new kind: going from subject/contains/"x" to is_read
    // gives is_read/is/"true", and going on to date gives date/before/"".
    switch (condition_kind(field)) {
        case ConditionKind::YesNo:
            return {std::move(field), "is", "true"};
        case ConditionKind::Date:
            return {std::move(field), "before", ""};
        case ConditionKind::Text:
            break;
    }
    return {std::move(field), "contains", ""};
}

std::span<const Choice> match_types() { return kMatchTypes; }

std::vector<Node> condition_controls(const models::FilterCondition& condition,
                                     std::span<const Choice> fields,
                                     std::function<void(models::FilterCondition)> changed) {
    // The handlers run after this function has returned, so they share ownership of one callable
    // instead of each holding a copy of it.
    auto report =
        std::make_shared<std::function<void(models::FilterCondition)>>(std::move(changed));
    const ConditionKind kind = condition_kind(condition.field);

    std::vector<Node> out;
    out.push_back(
        select({cls(std::string(kSelectClasses)), value(condition.field),
                on_change([report](const Event& e) { (*report)(condition_for_field(e.value)); })},
               options(fields)));
    out.push_back(select({cls(std::string(kSelectClasses)), value(condition.operator_),
                          on_change([report, condition](const Event& e) {
                              // The handler starts from the condition as it was drawn, so the
                              // field and value carry over unchanged. An edit made before the next
                              // draw does not see the one before it.
                              auto next = condition;
                              next.operator_ = e.value;
                              (*report)(std::move(next));
                          })},
                         options(operators_of(kind))));

    auto set_value = [report, condition](const Event& e) {
        auto next = condition;
        next.value = e.value;
        (*report)(std::move(next));
    };
    // The two option values are the same strings that condition_for_field sets, so a fresh yes/no
    // condition starts with "Yes" selected.
    if (kind == ConditionKind::YesNo) {
        out.push_back(
            select({cls("flex-1 px-2 py-1.5 text-sm border border-gray-300 rounded bg-white"),
                    value(condition.value), on_change(set_value)},
                   option({option_value("true")}, "Yes"), option({option_value("false")}, "No")));
    } else {
        // Text and dates report on input, so the caller gets a new condition while the user is
        // still typing; the selects report on change.
        out.push_back(
            input({type(kind == ConditionKind::Date ? "date" : "text"),
                   cls("flex-1 px-2 py-1.5 text-sm border border-gray-300 rounded "
                       "focus:outline-none focus:ring-2 focus:ring-blue-500"),
                   placeholder("Value..."), value(condition.value), on_input(set_value)}));
    }
    return out;
}

Node remove_button(Callback<> on_remove) {
    return button({cls("px-2 py-1 text-gray-400 hover:text-red-500 transition-colors"),
                   on_click([on_remove] { on_remove(); })},
                  i({cls("fa-solid fa-xmark")}));
}

Node condition_row(const models::FilterCondition& condition, std::span<const Choice> fields,
                   Callback<models::FilterCondition> changed, Callback<> on_remove,
                   bool can_remove) {
    return div({cls("flex items-center gap-2")},
               condition_controls(condition, fields,
                                  [changed](models::FilterCondition c) { changed(std::move(c)); }),
               can_remove ? remove_button(std::move(on_remove)) : none());
}

std::vector<Node> match_type_radios(const std::string& current, std::string label_classes,
                                    std::function<void(std::string)> on_choose) {
    // Each radio's handler needs the callback after this call ends, so both share the one
    // callable.
    auto choose = std::make_shared<std::function<void(std::string)>>(std::move(on_choose));
    std::vector<Node> out;
    for (const auto& m : kMatchTypes) {
        std::string v(m.value);
        // The shared name makes the browser treat the radios as one group. `current` is compared
        // with the value, not the label, so "all" checks the first radio and a string that matches
        // neither leaves both unchecked.
        out.push_back(
            label({cls(label_classes)},
                  input({type("radio"), name("match_type"), option_value(v),
                         checked(current == m.value), on_change([choose, v] { (*choose)(v); })}),
                  std::string(m.label)));
    }
    return out;
}

}  // namespace tessarin::components
