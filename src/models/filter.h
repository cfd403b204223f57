#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessarin::models {

class JsonReader;

// One condition of a saved search or of a rule. The texts are not checked:
// the editors put in the values the back end understands.
struct FilterCondition {
    std::string field;
    std::string operator_;  // JSON key "operator"
    std::string value;

    bool operator==(const FilterCondition&) const = default;
};

struct SavedFilter {
    std::int64_t id = 0;
    std::string name;
    std::string match_type;  // "all" or "any"
    std::vector<FilterCondition> conditions;
    std::string created_at;

    bool operator==(const SavedFilter&) const = default;
};

bool read_value(JsonReader& reader, FilterCondition& out);
bool read_value(JsonReader& reader, SavedFilter& out);

// {"field":…,"operator":…,"value":…}; a list of conditions written with
// to_json is the conditions_json argument of the back end.
void write_json(std::string& out, const FilterCondition& condition);

}  // namespace tessarin::models
