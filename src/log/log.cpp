#include "log/log.h"

#include <atomic>

#include "log/panic.h"

namespace tessarin::log {
namespace {

// Never freed: detached threads may still log while the process exits, so
// the subscriber must outlive every static destructor.
std::atomic<Subscriber*> g_subscriber{nullptr};

}  // namespace

void install(std::unique_ptr<Subscriber> subscriber) {
    Subscriber* expected = nullptr;
    if (!g_subscriber.compare_exchange_strong(expected, subscriber.get(),
                                              std::memory_order_acq_rel)) {
        throw Panic("Unable to install global subscriber");
    }
    static_cast<void>(subscriber.release());
}

bool enabled(Level level, std::string_view target) {
    const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
    return s != nullptr && s->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, const Fields& fields) {
    if (Subscriber* s = g_subscriber.load(std::memory_order_acquire)) {
        s->event(level, target, message, fields);
    }
}

}  // namespace tessarin::log
