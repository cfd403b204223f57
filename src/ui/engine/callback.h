#pragma once

// ui::Callback<Args...>: a handler that goes into props, compared by
// identity (keep it in a member so that a child's props stay equal).

#include <functional>
#include <memory>
#include <utility>

namespace tessarin::ui {

// A callable for property records. Two callbacks are equal when they share
// the same target (the same Callback or a copy of it), never by what they
// do, so a parent that keeps its callbacks in members (created once) lets an
// unchanged child skip its render; a callback made afresh in every render
// makes the child render every time.
//
//   struct RowProps {
//       std::int64_t id;
//       Callback<std::int64_t> on_select;
//       bool operator==(const RowProps&) const = default;
//   };
template <class... Args>
class Callback {
public:
    Callback() = default;

    template <class F>
    requires(std::is_invocable_v<F&, Args...> && !std::is_same_v<std::remove_cvref_t<F>, Callback>)
        Callback(F&& fn)  // NOLINT: implicit so that lambdas convert in designated initialisers
        : fn_(std::make_shared<std::function<void(Args...)>>(std::forward<F>(fn))) {}

    // Calling an empty callback does nothing.
    void operator()(Args... args) const {
        if (fn_) (*fn_)(std::forward<Args>(args)...);
    }

    explicit operator bool() const { return fn_ != nullptr; }

    bool operator==(const Callback& other) const { return fn_ == other.fn_; }

private:
    std::shared_ptr<std::function<void(Args...)>> fn_;
};

}  // namespace tessarin::ui
