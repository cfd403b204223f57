/*
 * Keeps the links between signals and observers on both sides: a signal read under a TrackingScope
 * stores a plain Observer pointer, and the observer stores a shared pointer that keeps the signal
 * alive. Clearing or destroying an observer removes both sides, so no signal is left pointing at
 * it.
 */
#include "ui/signal.h"

#include <algorithm>

namespace tessarin::ui::detail {

namespace {
thread_local Observer* t_observer = nullptr;
}

Observer::~Observer() { clear_dependencies(); }

void Observer::clear_dependencies() {
    for (auto& dep : deps_) std::erase(dep->observers_, this);
    deps_.clear();
}

void SignalCore::track(const std::shared_ptr<SignalCore>& self) const {
    Observer* o = t_observer;
    if (o == nullptr) return;
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) return;
    observers_.push_back(o);
    o->deps_.push_back(self);
}

void SignalCore::notify() {
    // A notified observer may drop its subscriptions while we iterate.
    auto observers = observers_;
    for (Observer* o : observers) {
        // An earlier callback may have unsubscribed or destroyed this observer while the copy
        // still holds its pointer.
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) {
            o->dependency_changed();
        }
    }
}

TrackingScope::TrackingScope(Observer* observer) : previous_(t_observer) { t_observer = observer; }

TrackingScope::~TrackingScope() { t_observer = previous_; }

}  // namespace tessarin::ui::detail
