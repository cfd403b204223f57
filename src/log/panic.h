#pragma once

#include <stdexcept>
#include <string>

namespace tessarin {

// A broken start-up step or invariant. It ends the task or thread that
// throws it; escaping the UI thread, it ends the process with a non-zero
// status. The message is fixed text that callers and tests compare exactly.
class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string& message) : std::runtime_error(message) {}
    explicit Panic(const char* message) : std::runtime_error(message) {}
};

}  // namespace tessarin
