#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace tessarin::db {

// The base tables, run as one batch on every opening.
extern const std::string_view SCHEMA;

// Columns added after the first release. There is no version table: each
// statement is simply tried, and on a database that already has the column
// its duplicate-column error is ignored.
extern const std::string_view MIGRATIONS;

// What SQLite's quick check finds wrong with the file (nothing is
// written), or none for a sound one. A file that is no database at all, or
// is cut short, reads as damaged here before any statement changes it.
std::optional<std::string> find_damage(Connection& conn);

// Runs SCHEMA (its error is returned) and then every MIGRATIONS statement
// (their errors are ignored).
std::expected<void, std::string> apply_schema(Connection& conn);

}  // namespace tessarin::db
