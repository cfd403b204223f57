#pragma once

namespace tessarin::shell {

// Starts, on a thread of its own, the lookup of the accessibility bus that
// the web view makes on the interface thread when it launches its web
// process. Where the session has no bus yet, or the accessibility bus is not
// running, that lookup starts them (a bus, then the accessibility launcher:
// about 250 ms) while the web process waits to be launched; begun before the
// window toolkit starts, it overlaps with that start instead. Call it once the
// process environment is final.
void start_accessibility_bus_lookup();

}  // namespace tessarin::shell
