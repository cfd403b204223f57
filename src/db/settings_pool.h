#pragma once

#include <memory>
#include <string>

#include "db/pool.h"

namespace tessarin::db {

// "<dir>/settings.db", the directory text joined as it stands (an empty
// directory gives "/settings.db").
std::string settings_db_path(const std::string& dir);

// Creates `dir` with its missing parents, opens a pool on its settings.db
// (creating the file) and brings the schema up to date. A failure throws
// tessarin::Panic "Failed to create data directory: ...", "Failed to connect
// to settings DB: ..." or "Failed to run settings DB migration: ...".
std::unique_ptr<Pool> init_settings_pool(const std::string& dir, PoolOptions options = {});

// The process's one pool on the data directory's settings.db. The first call
// opens it; calls that arrive meanwhile block until that opening ends and
// then share the pool. A failed opening throws (as init_settings_pool) in the
// caller that ran it, leaves nothing behind, and the next call tries again.
// The pool lives until the process ends.
Pool& get_settings_pool();

}  // namespace tessarin::db
