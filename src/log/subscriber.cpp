/*
 * Takes an event through filter, formatting and sink, and builds the subscriber configured by the
 * environment. Formatting is done before the lock is taken, so threads hold each other up only
 * while a line is written.
 */
#include "log/subscriber.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log/format.h"

namespace tessarin::log {

Sink stdout_sink() {
    return [](std::string_view line) {
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // A closed or full standard output must not stop the program.
            }
            // A write may take just part of the line; the next round sends the rest.
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    };
}

Subscriber::Subscriber(Filter filter, bool color, Sink sink, Clock clock)
    : filter_(std::move(filter)), color_(color), sink_(std::move(sink)), clock_(std::move(clock)) {}

bool Subscriber::enabled(Level level, std::string_view target) const {
    return filter_.enabled(level, target);
}

void Subscriber::event(Level level, std::string_view target, std::string_view message,
                       const Fields& fields) {
    // Repeated here because emit() can be reached without the macros' check.
    if (!enabled(level, target)) return;
    // The clock is read outside the lock, so lines of two threads can land slightly out of time
    // order.
    const std::string line = format_line(clock_(), level, target, message, fields, color_);
    std::lock_guard lock(write_mutex_);
    sink_(line);
}

std::unique_ptr<Subscriber> subscriber_from_env(Sink sink) {
    const char* no_color = std::getenv("NO_COLOR");
    const bool color = no_color == nullptr || *no_color == '\0';
    return std::make_unique<Subscriber>(Filter::from_variable(std::getenv("TESSARIN_LOG")), color,
                                        std::move(sink));
}

}  // namespace tessarin::log
