/*
 * Declares the mail rule calls. A rule is handed over as separate values rather than as a
 * models::FilterRule, although reading returns that type, so a caller that edits a rule has to
 * unpack it first.
 */
#pragma once

// Back-end calls for mail rules.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/rule.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::rules_module {

inline constexpr std::string_view kNumber = "1157023945195841082";

}  // namespace tessarin::server_fns::rules_module

namespace tessarin::server_fns {

Call<std::vector<models::FilterRule>> list_rules(std::string_view account_id);
Call<models::FilterRule> get_rule(std::string_view account_id, std::int64_t rule_id);
// Mind the order of enabled and priority: bool and std::int64_t convert into each other
// implicitly, so passing 5 and true in those places compiles and means enabled with priority 1.
Call<std::int64_t> create_rule(std::string_view account_id, std::string_view name, bool enabled,
                               std::int64_t priority, std::string_view match_type,
                               std::string_view conditions_json, std::string_view actions_json,
                               bool stop_processing);
Call<void> update_rule(std::string_view account_id, std::int64_t rule_id, std::string_view name,
                       bool enabled, std::int64_t priority, std::string_view match_type,
                       std::string_view conditions_json, std::string_view actions_json,
                       bool stop_processing);
Call<void> delete_rule(std::string_view account_id, std::int64_t rule_id);

}  // namespace tessarin::server_fns
