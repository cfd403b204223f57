#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/rule.h"
#include "routes/route.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using RuleListPageProps = routes::Route::RuleList;

// "If {conditions} → {actions}": the first two of each, as stored, with the
// count of the rest.
std::string format_rule_summary(const models::FilterRule& rule);

// The mail rules of one account.
class RuleListPage : public ui::Component<RuleListPageProps> {
public:
    RuleListPage();
    void props_changed(const RuleListPageProps& previous) override;
    ui::Node render() const override;

private:
    ui::Task<void> load() const;
    ui::Task<void> remove(std::int64_t rule_id) const;

    ui::Signal<std::vector<models::FilterRule>> rules_{{}};
    // A failed load's reason is shown only while there are no rules.
    ui::LoadState load_;
    // A new load (another account) cancels the one before it, so a late
    // answer never fills in another account's rules.
    ui::TaskSlot load_slot_;
};

}  // namespace tessarin::components
