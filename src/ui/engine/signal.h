#pragma once

// ui::Signal<T>: reactive state. Reads in a render subscribe; a changed
// write schedules one flush. Observer and tracking scopes for the engine.

#include <concepts>
#include <memory>
#include <utility>
#include <vector>

namespace tessarin::ui {

namespace detail {

class SignalCore;

// Something whose output depends on the signals it read: a component's
// render, a watcher's dependencies, an effect, a server-data fetch.
class Observer {
public:
    Observer() = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    virtual ~Observer();

    // One of the signals read during the last tracked run was set. Called
    // inside Signal::set, so it must only mark and schedule, never render.
    virtual void dependency_changed() = 0;

    // Forgets every dependency (done before each tracked run).
    void clear_dependencies();

private:
    friend class SignalCore;
    struct Dep {
        std::shared_ptr<SignalCore> signal;
        std::size_t slot;  // where this observer stands in the signal's list
    };
    std::vector<Dep> deps_;
};

// What a reader subscribes to: a signal's value, or one key of a Selector.
// Subscribing and unsubscribing take constant time (each side knows where
// it stands in the other's list).
class SignalCore {
public:
    SignalCore() = default;
    SignalCore(const SignalCore&) = delete;
    SignalCore& operator=(const SignalCore&) = delete;
    virtual ~SignalCore() = default;

    // Subscribes the observer of the running tracking scope, if any.
    void track(const std::shared_ptr<SignalCore>& self) const;
    // Tells every subscriber (each marks itself and schedules a flush).
    void notify();
    std::size_t observer_count() const { return observers_.size(); }

private:
    friend class Observer;
    void unsubscribe(std::size_t slot);
    void compact();

    struct Sub {
        Observer* observer;  // null: left while the list was being notified
        std::size_t dep;     // where this signal stands in the observer's list
    };
    mutable std::vector<Sub> observers_;
    int notifying_ = 0;
    bool holes_ = false;
};

template <class T>
class SignalState final : public SignalCore {
public:
    explicit SignalState(T v) : value(std::move(v)) {}
    T value;
};

// While alive, signal reads on this thread subscribe `observer` (nullptr
// stops tracking, e.g. inside event handlers started from a render).
class TrackingScope {
public:
    explicit TrackingScope(Observer* observer);
    ~TrackingScope();
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

private:
    Observer* previous_;
};

}  // namespace detail

// Reactive state: a shared handle to one value. Copies share the value; two
// handles are equal when they share it (never by the value itself).
//
// - get() inside a render (or a watcher's dependency function, an effect,
//   the first step of a server-data fetch) subscribes that reader;
// - set(v) notifies every subscriber unless v equals the current value (for
//   a T with operator==); set_force(v) and notify() always do, and so does
//   update(fn), which changes the value in place; the affected components
//   render again in ONE flush that is posted to the executor;
// - peek() reads without subscribing.
//
// Signals belong to the thread that runs the interface: never touch one from
// another thread (hand the result over through the Executor instead). The
// reference returned by get()/peek() stays valid until the next set/update.
template <class T>
class Signal {
public:
    Signal() requires std::default_initializable<T> : Signal(T{}) {}
    explicit Signal(T initial)
        : state_(std::make_shared<detail::SignalState<T>>(std::move(initial))) {}

    const T& get() const {
        state_->track(state_);
        return state_->value;
    }
    const T& operator()() const { return get(); }
    const T& peek() const { return state_->value; }

    // A value equal to the current one wakes nobody.
    void set(T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (state_->value == value) return;
        }
        state_->value = std::move(value);
        state_->notify();
    }
    // Stores the value and wakes every reader, equal or not.
    void set_force(T value) const {
        state_->value = std::move(value);
        state_->notify();
    }
    // Wakes every reader without changing the value.
    void notify() const { state_->notify(); }

    // Changes the value in place: fn(T&).
    template <class F>
    void update(F&& fn) const {
        std::forward<F>(fn)(state_->value);
        state_->notify();
    }

    bool operator==(const Signal& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::SignalState<T>> state_;
};

}  // namespace tessarin::ui
