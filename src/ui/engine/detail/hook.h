#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "ui/engine/signal.h"

namespace tessarin::ui {
class ComponentBase;
}

namespace tessarin::ui::detail {

// Something a component runs after its renders: a watcher, an effect, a
// server-data read. A dependency change marks it and schedules a flush.
class Hook : public Observer {
public:
    explicit Hook(const ComponentBase* owner) : owner_(owner) {}

    // Runs after each render of the owner and in any flush after a
    // dependency changed.
    virtual void after_render() = 0;
    // The owner is unmounting.
    virtual void stop() {}
    // A pending server-data read keeps the owner suspended.
    virtual bool suspends() const { return false; }

    void dependency_changed() override;
    bool is_dirty() const { return dirty_; }
    // In the root's queue of hooks to run (set and cleared by the root).
    bool queued = false;
    const ComponentBase* owner() const { return owner_; }

protected:
    bool dirty_ = true;
    const ComponentBase* owner_;
};

// Runs `fn(value)` after the first render and after every later render or
// flush in which `deps()` gives a value that differs from the last one.
template <class D, class F>
class Watcher final : public Hook {
public:
    using Value = std::remove_cvref_t<std::invoke_result_t<D&>>;

    Watcher(const ComponentBase* owner, D deps, F fn)
        : Hook(owner), deps_(std::move(deps)), fn_(std::move(fn)) {}

    void after_render() override {
        dirty_ = false;
        std::optional<Value> now;
        {
            clear_dependencies();
            TrackingScope tracking(this);
            now.emplace(deps_());
        }
        if (last_ && *last_ == *now) return;
        last_ = std::move(now);
        TrackingScope untracked(nullptr);
        fn_(*last_);
    }

private:
    D deps_;
    F fn_;
    std::optional<Value> last_;
};

// Runs `fn()` after the first render and again in the flush after any
// signal it read was set.
class Effect final : public Hook {
public:
    Effect(const ComponentBase* owner, std::function<void()> fn)
        : Hook(owner), fn_(std::move(fn)) {}

    void after_render() override {
        if (!dirty_) return;
        dirty_ = false;
        clear_dependencies();
        TrackingScope tracking(this);
        fn_();
    }

private:
    std::function<void()> fn_;
};

}  // namespace tessarin::ui::detail
