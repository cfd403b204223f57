/*
 * Reads saved filters and their conditions from JSON, and writes single conditions back. The
 * condition's reader and writer use the same three keys, so a change to one must be made in the
 * other too.
 */
#include "models/filter.h"

#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, FilterCondition& out) {
    // The member is called operator_ because operator is a C++ keyword; the JSON key has no
    // underscore.
    static constexpr std::array fields{
        field<&FilterCondition::field>("field"),
        field<&FilterCondition::operator_>("operator"),
        field<&FilterCondition::value>("value"),
    };
    return read_record(reader, out, "FilterCondition", fields);
}

// The conditions are a nested list, whose elements have the FilterCondition reader above.
bool read_value(JsonReader& reader, SavedFilter& out) {
    static constexpr std::array fields{
        field<&SavedFilter::id>("id"),
        field<&SavedFilter::name>("name"),
        field<&SavedFilter::match_type>("match_type"),
        field<&SavedFilter::conditions>("conditions"),
        field<&SavedFilter::created_at>("created_at"),
    };
    return read_record(reader, out, "SavedFilter", fields);
}

// The keys go out in the same order as in the reader's table, and end closes the object.
void write_json(std::string& out, const FilterCondition& condition) {
    ObjectWriter(out)
        .field("field", condition.field)
        .field("operator", condition.operator_)
        .field("value", condition.value)
        .end();
}

}  // namespace tessarin::models
