#pragma once

#include <expected>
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

// Creates `dir` and any missing parent, each new one with mode 0700
// whatever the umask; an existing directory is left as it is. The error is
// "\"<dir>\": <reason> (os error <n>)".
std::expected<void, std::string> create_private_dir(const std::string& dir);

// Creates `path` with mode 0600 when missing. A symbolic link, a directory,
// any other kind of file, and a file its owner may not write are refused and
// left as they are. The error names the file and the reason.
std::expected<void, std::string> make_private_file(const std::string& path);

// Takes from the user's file what others may do, since it holds account
// data; done only once the file has proved to be a sound database, so that
// a file that cannot be used is left exactly as it was.
std::expected<void, std::string> narrow_private_file(const std::string& path);

}  // namespace tessarin::db
