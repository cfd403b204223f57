/*
 * Whichever side comes first leaves its half, value or callback, in a process-wide slot under a
 * mutex; the side that comes second runs the callback on its own thread.
 */
#include "main/listener_outcome.h"

#include <mutex>
#include <optional>
#include <utility>

namespace tessarin::app {

namespace {

// One value handed from the thread that learns it to the one waiting for it.
template <class T>
class Handover {
public:
    void report(T value) {
        std::function<void(T)> waiting;
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            waiting = std::move(waiting_);
        }
        // Runs after the lock is released, so a callback that enters the same handover again
        // cannot deadlock.
        if (waiting) waiting(std::move(value));
    }

    void on(std::function<void(T)> fn) {
        std::optional<T> known;
        {
            std::lock_guard lock(mutex_);
            // Tested under the lock that `report` stores under, so no value can slip in between
            // this check and storing the callback.
            if (value_) {
                known = value_;
            } else {
                waiting_ = std::move(fn);
            }
        }
        if (known) fn(std::move(*known));
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    std::function<void(T)> waiting_;
};

// Empty, so that an event without data can use the same template.
struct Settled {};

Handover<BindFailure>& bind_failures() {
    static Handover<BindFailure> handover;
    return handover;
}

Handover<Settled>& settlings() {
    static Handover<Settled> handover;
    return handover;
}

}  // namespace

void report_bind_failure(BindFailure failure) { bind_failures().report(std::move(failure)); }

void on_bind_failure(std::function<void(BindFailure)> fn) { bind_failures().on(std::move(fn)); }

void report_listener_settled() { settlings().report(Settled{}); }

void on_listener_settled(std::function<void()> fn) {
    settlings().on([fn = std::move(fn)](Settled) { fn(); });
}

}  // namespace tessarin::app
