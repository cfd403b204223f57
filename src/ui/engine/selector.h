#pragma once

// ui::Selector<K>: one selected key among many rows, waking only the two
// rows whose answer changes.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ui/engine/signal.h"

namespace tessarin::ui {

// "Which one key is selected", for many readers that each ask about their
// own key:
//
//   ui::Selector<std::int64_t> sel{selected_};   // Signal<std::optional<std::int64_t>>
//   ... in a row's render:  sel.is(props().id) ? "bg-blue-100" : ""
//
// A reader of is(k) subscribes to "k is selected" only: when the signal
// changes from a to b, only the readers of is(a) and is(b) wake, so
// selecting another row of ten thousand renders two rows. A cheap shared
// handle, equal to its copies (by identity), so it can go into props.
// Interface thread only, as signals are.
template <class K>
class Selector {
public:
    explicit Selector(Signal<K> source)
        : Selector([source] { return std::optional<K>(source.peek()); },
                   [source] { (void)source.get(); }) {}
    explicit Selector(Signal<std::optional<K>> source)
        : Selector([source] { return source.peek(); }, [source] { (void)source.get(); }) {}

    // Whether `key` is the selected one; subscribes the running reader to
    // changes of that answer only.
    bool is(const K& key) const {
        auto& core = state_->keys[key];
        if (!core) core = std::make_shared<detail::SignalCore>();
        core->track(core);
        return state_->current && *state_->current == key;
    }

    // The selected key, without subscribing.
    const std::optional<K>& peek() const { return state_->current; }

    bool operator==(const Selector& other) const { return state_ == other.state_; }

private:
    struct State final : detail::Observer {
        std::function<std::optional<K>()> read;
        std::optional<K> current;
        std::map<K, std::shared_ptr<detail::SignalCore>> keys;
        std::size_t sweep_at = 64;

        void dependency_changed() override {
            std::optional<K> now = read();
            if (now == current) return;
            std::optional<K> old = std::exchange(current, std::move(now));
            wake(old);
            wake(current);
            // Keys nobody reads any more (their rows are gone) are dropped
            // now and then, so the map stays as large as the list.
            if (keys.size() >= sweep_at) {
                std::erase_if(keys,
                              [](const auto& kv) { return kv.second->observer_count() == 0; });
                sweep_at = std::max<std::size_t>(64, keys.size() * 2);
            }
        }
        void wake(const std::optional<K>& key) {
            if (!key) return;
            auto it = keys.find(*key);
            if (it == keys.end()) return;
            auto core = it->second;  // notify may not outlive the map entry
            core->notify();
        }
    };

    Selector(std::function<std::optional<K>()> read, const std::function<void()>& subscribe)
        : state_(std::make_shared<State>()) {
        state_->read = std::move(read);
        state_->current = state_->read();
        detail::TrackingScope tracking(state_.get());
        subscribe();
    }

    std::shared_ptr<State> state_;
};

}  // namespace tessarin::ui
