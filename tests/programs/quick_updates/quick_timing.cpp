// Replaces the update task's timing of the shipped program: the first tick
// after half a second, then one every second, and limits small enough that
// a stalled or oversized download fails within a test's patience.

#include "services/updater.h"

namespace tessarin::services {

UpdateLoopTiming update_loop_timing() {
    using namespace std::chrono_literals;
    UpdateLoopTiming timing;
    timing.first_wait = 500ms;
    timing.period = 1s;
    timing.limits.lookup_timeout = 2s;
    timing.limits.download_timeout = 3s;
    timing.limits.max_download_bytes = 1 << 20;
    return timing;
}

}  // namespace tessarin::services
