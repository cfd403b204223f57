#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/common/busy_action.h"
#include "components/common/folder_lists.h"
#include "models/filter.h"
#include "models/folder.h"
#include "models/rule.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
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

// The rule editor.
class RuleFormPage : public ui::Component<RuleFormPageProps> {
public:
    RuleFormPage();
    void props_changed(const RuleFormPageProps& previous) override;
    ui::Node render() const override;

private:
    ui::Task<void> load_folders() const;
    ui::Task<void> load_rule() const;
    ui::Task<void> save(std::string name, std::string conditions_json,
                        std::string actions_json) const;
    void start_save() const;
    ui::Node form() const;

    ui::Signal<std::string> name_{std::string()};
    ui::Signal<bool> enabled_{true};
    ui::Signal<std::int64_t> priority_{0};
    ui::Signal<std::string> priority_text_{std::string("0")};
    ui::Signal<std::string> match_type_{std::string("all")};
    ui::Signal<bool> stop_processing_{false};
    ui::Signal<std::vector<models::FilterCondition>> conditions_{
        std::vector<models::FilterCondition>{{"from", "contains", ""}}};
    ui::Signal<std::vector<models::RuleAction>> actions_{
        std::vector<models::RuleAction>{{"move", ""}}};
    BusyAction saving_;
    ui::Signal<std::optional<std::string>> error_{std::nullopt};
    // A failed read offers no form (and no Save), so a Save cannot
    // overwrite the stored rule with blanks.
    ui::LoadState load_;
    ui::Signal<std::vector<models::Folder>> folders_{{}};
    FolderListOwner folder_lists_ = find_context<FolderListOwner>().value_or(FolderListOwner{});
    ui::TaskSlot rule_slot_;
};

}  // namespace tessarin::components
