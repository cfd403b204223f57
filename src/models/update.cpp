/*
 * Converts the self-update records from and to JSON. Each reader hands read_record() a table that
 * ties JSON keys to struct members, and the settings writer emits the same keys that its reader's
 * table lists. Check results are read here but not written.
 */
#include "models/update.h"

#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, UpdateSettings& out) {
    // The member pointers are template arguments, so the table is a compile-time constant shared
    // by all calls. A key renamed here must be renamed in write_json() too, or written settings no
    // longer match what is read.
    static constexpr std::array fields{
        field<&UpdateSettings::enabled>("enabled"),
        field<&UpdateSettings::auto_apply>("auto_apply"),
        field<&UpdateSettings::base_url>("base_url"),
        field<&UpdateSettings::train>("train"),
        field<&UpdateSettings::token>("token"),
        field<&UpdateSettings::check_interval_hours>("check_interval_hours"),
        field<&UpdateSettings::last_checked_at>("last_checked_at"),
    };
    return read_record(reader, out, "UpdateSettings", fields);
}

bool read_value(JsonReader& reader, UpdateCheckResult& out) {
    static constexpr std::array fields{
        field<&UpdateCheckResult::current_version>("current_version"),
        field<&UpdateCheckResult::latest_version>("latest_version"),
        field<&UpdateCheckResult::latest_name>("latest_name"),
        field<&UpdateCheckResult::published_at>("published_at"),
        field<&UpdateCheckResult::release_notes>("release_notes"),
        field<&UpdateCheckResult::asset_name>("asset_name"),
        field<&UpdateCheckResult::has_update>("has_update"),
        field<&UpdateCheckResult::checked_at>("checked_at"),
    };
    return read_record(reader, out, "UpdateCheckResult", fields);
}

void write_json(std::string& out, const UpdateSettings& settings) {
    // The temporary writer lives until the end of this whole chained statement, so end() still
    // acts on the same object.
    ObjectWriter(out)
        .field("enabled", settings.enabled)
        .field("auto_apply", settings.auto_apply)
        .field("base_url", settings.base_url)
        .field("train", settings.train)
        .field("token", settings.token)
        .field("check_interval_hours", settings.check_interval_hours)
        .field("last_checked_at", settings.last_checked_at)
        .end();
}

}  // namespace tessarin::models
