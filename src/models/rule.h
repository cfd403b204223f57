#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/filter.h"

namespace tessarin::models {

class JsonReader;

struct RuleAction {
    std::string action_type;  // "move", "mark_read", "mark_flagged", "delete"
    std::string value;        // the target folder id in decimal for "move"

    bool operator==(const RuleAction&) const = default;
};

struct FilterRule {
    std::int64_t id = 0;
    std::string name;
    bool enabled = false;
    std::int64_t priority = 0;
    std::string match_type;
    std::vector<FilterCondition> conditions;
    std::vector<RuleAction> actions;
    bool stop_processing = false;
    std::string created_at;

    bool operator==(const FilterRule&) const = default;
};

bool read_value(JsonReader& reader, RuleAction& out);
bool read_value(JsonReader& reader, FilterRule& out);

// {"action_type":…,"value":…}; a list written with to_json is actions_json.
void write_json(std::string& out, const RuleAction& action);

}  // namespace tessarin::models
