#include "services/updater.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "log/log.h"

namespace tessarin::services {

namespace {

// Sleeps for `duration` unless a stop is requested first; true when the
// full time passed.
bool sleep_for(std::stop_token stop, std::chrono::seconds duration) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace

std::expected<void, std::string> run_update_tick() {
    // The release check is not built yet; a tick does nothing.
    return {};
}

void auto_update_loop(std::stop_token stop) {
    using namespace std::chrono_literals;
    if (!sleep_for(stop, 30s)) return;
    for (;;) {
        if (auto tick = run_update_tick(); !tick) {
            TLOG_WARN("tessarin::services::updater", "auto-update tick failed",
                      {{"error", tick.error()}});
        }
        if (!sleep_for(stop, 600s)) return;
    }
}

}  // namespace tessarin::services
