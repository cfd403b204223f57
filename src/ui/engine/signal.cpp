#include "ui/engine/signal.h"

#include <algorithm>

namespace tessarin::ui::detail {

namespace {
thread_local Observer* t_observer = nullptr;

// How many of an observer's latest subscriptions are checked for a repeated
// read: a render that reads one signal in a loop subscribes once, without a
// search through everything it read.
constexpr std::size_t kRecentReads = 8;
}  // namespace

Observer::~Observer() { clear_dependencies(); }

void Observer::clear_dependencies() {
    for (auto& dep : deps_) dep.signal->unsubscribe(dep.slot);
    deps_.clear();
}

void SignalCore::track(const std::shared_ptr<SignalCore>& self) const {
    Observer* o = t_observer;
    if (o == nullptr) return;
    if (!observers_.empty() && observers_.back().observer == o) return;
    const std::size_t n = o->deps_.size();
    for (std::size_t i = n > kRecentReads ? n - kRecentReads : 0; i < n; ++i) {
        if (o->deps_[i].signal.get() == this) return;
    }
    // A read repeated further apart subscribes twice; both entries leave
    // together, and a flush renders the reader once either way.
    observers_.push_back({o, n});
    o->deps_.push_back({self, observers_.size() - 1});
}

void SignalCore::unsubscribe(std::size_t slot) {
    if (notifying_ > 0) {
        // The list is being walked: leave a hole, closed once it is done.
        observers_[slot].observer = nullptr;
        holes_ = true;
        return;
    }
    if (slot + 1 != observers_.size()) {
        Sub moved = observers_.back();
        observers_[slot] = moved;
        moved.observer->deps_[moved.dep].slot = slot;
    }
    observers_.pop_back();
}

void SignalCore::compact() {
    holes_ = false;
    std::size_t out = 0;
    for (std::size_t i = 0; i < observers_.size(); ++i) {
        Sub sub = observers_[i];
        if (sub.observer == nullptr) continue;
        if (out != i) {
            observers_[out] = sub;
            sub.observer->deps_[sub.dep].slot = out;
        }
        ++out;
    }
    observers_.resize(out);
}

void SignalCore::notify() {
    // Subscribers that arrive while notifying are not told (they read the
    // new value); those that leave are skipped.
    ++notifying_;
    const std::size_t n = observers_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (Observer* o = observers_[i].observer) o->dependency_changed();
    }
    if (--notifying_ == 0 && holes_) compact();
}

TrackingScope::TrackingScope(Observer* observer) : previous_(t_observer) { t_observer = observer; }

TrackingScope::~TrackingScope() { t_observer = previous_; }

}  // namespace tessarin::ui::detail
