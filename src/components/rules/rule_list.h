#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "models/rule.h"
#include "routes/route.h"
#include "server_fns/rules.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The page takes its route's texts as they are.
using RuleListPageProps = routes::Route::RuleList;

// "If {conditions} → {actions}": the first two of each, as stored, with the
// count of the rest.
std::string format_rule_summary(const models::FilterRule& rule);

// The mail rules of one account. Another account's rows never stand under
// this one: their Delete would send this account's id with an old rule's
// id, so until the new list arrives the page says it is loading. A failed
// read is shown with its error while there are no rules, and tried again.
class RuleListPage : public ui::Component<RuleListPageProps> {
public:
    ui::Node render() const override;

private:
    using Rules = std::vector<models::FilterRule>;

    ui::Task<void> remove(std::int64_t rule_id) const;

    ui::Resource<Rules> rules_ = use_resource(
        [this] { return props().account_id; },
        [](const std::string& account_id) -> ui::Task<std::expected<Rules, std::string>> {
            auto rules = co_await server_fns::list_rules(account_id);
            if (!rules) co_return std::unexpected("Could not load rules: " + rules.error().text());
            co_return std::move(*rules);
        });
};

}  // namespace tessarin::components
