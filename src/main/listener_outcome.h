#pragma once

#include <functional>
#include <string>

namespace tessarin::app {

// Why the local listener could not bind its address.
struct BindFailure {
    bool address_in_use = false;  // held by another process, most likely another copy
    std::string error;            // the system's words
};

// Hands the listener's outcome from the server thread to the interface
// thread, whichever of the two comes first. Each `on_` is called once, and
// its `fn` runs at most once.
//
// On the server thread, when the bind failed.
void report_bind_failure(BindFailure failure);
// On the interface thread: `fn` runs once with the failure, at once when it
// is known already, else on the server thread when it happens.
void on_bind_failure(std::function<void(BindFailure)> fn);

// On the server thread, once the listener takes connections, or once it
// never will (its bind failed, or the thread ended): from then on, waiting
// gives it nothing more.
void report_listener_settled();
// Like on_bind_failure, for the settling.
void on_listener_settled(std::function<void()> fn);

}  // namespace tessarin::app
