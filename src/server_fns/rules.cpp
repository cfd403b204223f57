/*
 * Builds the mail rule requests. Listing, reading and deleting write their short bodies in place,
 * while create_rule and update_rule share rule_body so that both send a rule with the same keys. A
 * field added to a rule therefore has to be added in rule_body and in the signatures of both
 * callers.
 */
#include "server_fns/rules.h"

#include <optional>
#include <string>

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<std::vector<models::FilterRule>> list_rules(std::string_view account_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).end();
    return {endpoint("list_rules", rules_module::kNumber), std::move(body)};
}

Call<models::FilterRule> get_rule(std::string_view account_id, std::int64_t rule_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("rule_id", rule_id).end();
    return {endpoint("get_rule", rules_module::kNumber), std::move(body)};
}

namespace {

// A rule as create and update send it; an update names the rule after its account.
std::string rule_body(std::string_view account_id, std::optional<std::int64_t> rule_id,
                      std::string_view name, bool enabled, std::int64_t priority,
                      std::string_view match_type, std::string_view conditions_json,
                      std::string_view actions_json, bool stop_processing) {
    std::string body;
    // Named rather than temporary, because the chain has to be split around the optional field.
    models::ObjectWriter writer(body);
    writer.field("account_id", account_id);
    // Tests whether an id was given, not its value, so an id of 0 is still written. Creating
    // yields account_id, name and so on; updating with 7 yields account_id, rule_id 7, name and so
    // on.
    if (rule_id) writer.field("rule_id", *rule_id);
    // The conditions and actions are handed over as text, just like the name; nothing here parses
    // them.
    writer.field("name", name)
        .field("enabled", enabled)
        .field("priority", priority)
        .field("match_type", match_type)
        .field("conditions_json", conditions_json)
        .field("actions_json", actions_json)
        .field("stop_processing", stop_processing)
        .end();
    return body;
}

}  // namespace

// Passes no id, so the body has no rule_id key; the answer is a std::int64_t, the type get_rule
// takes as rule_id.
Call<std::int64_t> create_rule(std::string_view account_id, std::string_view name, bool enabled,
                               std::int64_t priority, std::string_view match_type,
                               std::string_view conditions_json, std::string_view actions_json,
                               bool stop_processing) {
    return {endpoint("create_rule", rules_module::kNumber),
            rule_body(account_id, std::nullopt, name, enabled, priority, match_type,
                      conditions_json, actions_json, stop_processing)};
}

// Sends the complete rule, so unchanged fields must be passed with their current values.
Call<void> update_rule(std::string_view account_id, std::int64_t rule_id, std::string_view name,
                       bool enabled, std::int64_t priority, std::string_view match_type,
                       std::string_view conditions_json, std::string_view actions_json,
                       bool stop_processing) {
    return {endpoint("update_rule", rules_module::kNumber),
            rule_body(account_id, rule_id, name, enabled, priority, match_type, conditions_json,
                      actions_json, stop_processing)};
}

Call<void> delete_rule(std::string_view account_id, std::int64_t rule_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("rule_id", rule_id).end();
    return {endpoint("delete_rule", rules_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
