#pragma once

#include <utility>

namespace tessarin::components {

// Starts a button's job unless the one before is still running. The button
// is disabled while its job runs, but a second click can arrive before the
// page has that change; every such button goes through here.
template <class Start>
void unless_running(bool running, Start&& start) {
    if (running) return;
    std::forward<Start>(start)();
}

}  // namespace tessarin::components
