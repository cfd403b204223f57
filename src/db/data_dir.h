#pragma once

#include <string>

namespace tessarin::db {

// Stores the data directory for the rest of the process. It is plain text,
// joined to file names as it stands. A second call throws tessarin::Panic
// "data dir already set: \"<dir>\"" with the rejected text; the first value
// stays. Thread-safe.
void set_data_dir(std::string dir);

// The stored data directory, or "data" (relative to the working directory at
// the time of the call) when none was ever stored.
std::string data_dir();

}  // namespace tessarin::db
