#pragma once

#include <expected>
#include <stop_token>
#include <string>

namespace tessarin::services {

// One update tick: checks the release server when updates are enabled and
// the check interval has passed.
std::expected<void, std::string> run_update_tick();

// Waits 30 s, then runs a tick every 600 s until `stop` is requested; a
// failed tick is logged as a warning. Runs on a thread of its own.
void auto_update_loop(std::stop_token stop);

}  // namespace tessarin::services
