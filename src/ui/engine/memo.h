#pragma once

// ui::Memo<T>: a value derived from signals, computed when first read and
// again on the first read after a signal (or memo) it read was set.
//
//   ui::Memo<std::vector<Row>> shown_{[this] { return filtered(rows_.get(), query_.get()); }};
//   ... shown_.get() in a render subscribes that render to the memo ...
//
// The computation runs tracked by the memo itself, so a reader subscribes to
// the memo, not to what the memo read. A set of one of those marks the memo
// stale and wakes its readers; the value is computed again only when read.
// A reader woken so renders again even when the new value turns out equal.
//
// Only signals and memos are tracked: props are not. A value derived from
// props belongs in the render (or a watcher), not in a memo.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/engine/signal.h"

namespace tessarin::ui {

// Copies share the value, as signal handles do. Interface thread only.
template <class T>
class Memo {
public:
    explicit Memo(std::function<T()> compute)
        : state_(std::make_shared<State>(std::move(compute))) {}

    // Subscribes the running reader; computes the value first when stale.
    const T& get() const {
        state_->readers->track(state_->readers);
        return state_->current();
    }
    const T& operator()() const { return get(); }
    // Without subscribing.
    const T& peek() const { return state_->current(); }

    bool operator==(const Memo& other) const { return state_ == other.state_; }

private:
    struct State final : detail::Observer {
        explicit State(std::function<T()> fn) : compute(std::move(fn)) {}

        // Called inside the set of a source: marks and passes it on, nothing more.
        void dependency_changed() override {
            if (stale) return;
            stale = true;
            readers->notify();
        }
        const T& current() {
            if (stale) {
                clear_dependencies();
                detail::TrackingScope tracking(this);
                value.emplace(compute());
                stale = false;
            }
            return *value;
        }

        std::function<T()> compute;
        std::optional<T> value;
        bool stale = true;
        std::shared_ptr<detail::SignalCore> readers = std::make_shared<detail::SignalCore>();
    };
    std::shared_ptr<State> state_;
};

}  // namespace tessarin::ui
