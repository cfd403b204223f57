#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "log/field.h"
#include "log/filter.h"
#include "log/level.h"

namespace tessarin::log {

// Receives each complete line; called under the subscriber's lock, so one
// call per line and never two at once.
using Sink = std::function<void(std::string_view line)>;

// Writes straight to file descriptor 1, one write(2) per line, so lines are
// neither buffered nor interleaved with those of other threads.
Sink stdout_sink();

// Filters, formats and writes events. Thread-safe.
class Subscriber {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    Subscriber(Filter filter, bool color, Sink sink, Clock clock = &std::chrono::system_clock::now);

    bool enabled(Level level, std::string_view target) const;
    void event(Level level, std::string_view target, std::string_view message,
               const Fields& fields);

private:
    Filter filter_;
    bool color_;
    Sink sink_;
    Clock clock_;
    std::mutex write_mutex_;
};

// The program's subscriber: filter from TESSARIN_LOG (else "tessarin=info"),
// coloured unless NO_COLOR is set and not empty, written to `sink`.
std::unique_ptr<Subscriber> subscriber_from_env(Sink sink = stdout_sink());

}  // namespace tessarin::log
