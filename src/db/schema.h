#pragma once

#include <expected>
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

// Runs SCHEMA (its error is returned) and then every MIGRATIONS statement
// (their errors are ignored).
std::expected<void, std::string> apply_schema(Connection& conn);

}  // namespace tessarin::db
