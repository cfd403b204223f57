/*
 * Reads filter rules and their actions from JSON records, and writes actions alone. Reading a rule
 * descends into its action list through the vector overload, which calls the RuleAction reader for
 * each element.
 */
#include "models/rule.h"

#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, RuleAction& out) {
    static constexpr std::array fields{
        field<&RuleAction::action_type>("action_type"),
        field<&RuleAction::value>("value"),
    };
    return read_record(reader, out, "RuleAction", fields);
}

bool read_value(JsonReader& reader, FilterRule& out) {
    // All nine are required, since no member is an optional. Keys may come in any order, but a
    // rule sent as an array must hold its values in this one.
    static constexpr std::array fields{
        field<&FilterRule::id>("id"),
        field<&FilterRule::name>("name"),
        field<&FilterRule::enabled>("enabled"),
        field<&FilterRule::priority>("priority"),
        field<&FilterRule::match_type>("match_type"),
        field<&FilterRule::conditions>("conditions"),
        field<&FilterRule::actions>("actions"),
        field<&FilterRule::stop_processing>("stop_processing"),
        field<&FilterRule::created_at>("created_at"),
    };
    return read_record(reader, out, "FilterRule", fields);
}

void write_json(std::string& out, const RuleAction& action) {
    ObjectWriter(out).field("action_type", action.action_type).field("value", action.value).end();
}

}  // namespace tessarin::models
