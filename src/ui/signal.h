#pragma once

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
    std::vector<std::shared_ptr<SignalCore>> deps_;
};

class SignalCore {
public:
    SignalCore() = default;
    SignalCore(const SignalCore&) = delete;
    SignalCore& operator=(const SignalCore&) = delete;
    virtual ~SignalCore() = default;

    // Subscribes the observer of the running tracking scope, if any.
    void track(const std::shared_ptr<SignalCore>& self) const;
    void notify();

private:
    friend class Observer;
    mutable std::vector<Observer*> observers_;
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
// - set() and update() notify every subscriber, even when the new value
//   equals the old one (compare first where a write must not disturb
//   readers); the affected components render again in ONE flush that is
//   posted to the executor;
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

    void set(T value) const {
        state_->value = std::move(value);
        state_->notify();
    }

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
