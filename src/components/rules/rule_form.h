#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/folder_lists.h"
#include "components/common/form.h"
#include "models/filter.h"
#include "models/folder.h"
#include "models/rule.h"
#include "text/trim.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

struct RuleFormPageProps {
    std::string account_id;
    std::optional<std::int64_t> rule_id;  // none: a new rule

    bool operator==(const RuleFormPageProps&) const = default;
};

// Checks a rule before it is sent; the first problem found, in the order
// name, conditions, action count, move targets.
std::optional<std::string> validate_rule(const std::string& trimmed_name,
                                         const std::vector<models::FilterCondition>& conditions,
                                         const std::vector<models::RuleAction>& actions);

// The rule editor's fields; the priority as typed, and as the last whole
// number typed.
struct RuleFormValues {
    std::string name;
    bool enabled = true;
    std::int64_t priority = 0;
    std::string priority_text = "0";
    std::string match_type = "all";
    bool stop_processing = false;
    std::vector<models::FilterCondition> conditions{{"from", "contains", ""}};
    std::vector<models::RuleAction> actions{{"move", ""}};

    bool operator==(const RuleFormValues&) const = default;
};

// The rule editor.
class RuleFormPage : public ui::Component<RuleFormPageProps> {
public:
    RuleFormPage();
    ui::Node render() const override;

private:
    ui::Task<void> load_folders() const;
    // The rule of the page's account and id, once read; the form holds it from then on.
    using RuleKey = std::pair<std::string, std::int64_t>;
    ui::Task<std::expected<models::FilterRule, std::string>> read_rule(RuleKey key) const;
    ui::Node cancel_link() const;
    ui::Task<void> save(RuleFormValues values) const;
    void start_save() const;
    ui::Node form() const;

    using Values = RuleFormValues;

    Form<Values> form_{Values{}, [](const Values& v) {
                           return validate_rule(std::string(text::trim_space(v.name)), v.conditions,
                                                v.actions);
                       }};
    ui::Signal<std::vector<models::Folder>> folders_{{}};
    // A failed read offers no form (and no Save), so a Save cannot
    // overwrite the stored rule with blanks; nor is a rule read for another
    // key on show while this one's is read. A new rule reads nothing.
    ui::Resource<models::FilterRule> rule_ = use_resource(
        [this]() -> std::optional<RuleKey> {
            if (!props().rule_id) return std::nullopt;
            return RuleKey(props().account_id, *props().rule_id);
        },
        [this](const RuleKey& key) { return read_rule(key); });
    FolderListOwner folder_lists_ = find_context<FolderListOwner>().value_or(FolderListOwner{});
};

}  // namespace tessarin::components
