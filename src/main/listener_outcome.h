#pragma once

#include <functional>
#include <string>

namespace tessarin::app {

// Why the local listener could not bind its address.
struct BindFailure {
    bool address_in_use = false;  // held by another process, most likely another copy
    std::string error;            // the system's words
};

// Hands the listener's bind failure from the server thread to the window,
// whichever of the two comes first. Both are called at most once.
//
// On the server thread, when the bind failed.
void report_bind_failure(BindFailure failure);
// On the interface thread: `fn` runs once with the failure, at once when it
// is known already, else on the server thread when it happens.
void on_bind_failure(std::function<void(BindFailure)> fn);

}  // namespace tessarin::app
