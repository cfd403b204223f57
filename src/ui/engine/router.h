#pragma once

// The router over a route type R:
//
//   // R: a value type with
//   //   std::string to_string() const;                          its location
//   //   static std::expected<R, E> from_str(std::string_view);  E: to_string() or a string
//   ui::Node render_route(const Route& r, std::size_t level);    // level 0 layout, 1 page
//
//   component<ui::Router<Route>>({.render = &render_route})      // in App
//   outlet<Route>()                                              // inside the layout
//   link_to(Route::Settings{}, {cls("block px-3")}, "Settings")  // an <a> the router handles
//   use_context<ui::Navigator<Route>>().push(route) / .back()    // from handlers
//   hold_ = nav.hold_leaving(would_lose, ask)  // a page that asks before it is left
//
// The router keeps a history of locations (texts). The current route is the
// last location read back with R::from_str; a location that does not read is
// reported as "Failed to parse route {}" (with the parse error's text) and
// "/" is used instead. The first location is the host's start path ("/" in
// the window, the request's path on the server).
//
// Rendering goes by levels: the router renders level 0; each outlet below it
// renders the next level. Since every level is rendered by a component of its
// own, a navigation that yields the same component type at a level keeps that
// instance (and its state) and hands it the new props.

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/engine/component.h"
#include "ui/engine/errors.h"
#include "ui/engine/html.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"

namespace tessarin::ui {

namespace detail {
template <class E>
std::string error_text(const E& e) {
    if constexpr (std::is_convertible_v<const E&, std::string_view>) {
        return std::string(std::string_view(e));
    } else if constexpr (requires {
                             { e.to_string() } -> std::convertible_to<std::string>;
                         }) {
        return e.to_string();
    } else {
        return fmt::format("{}", e);
    }
}
// The component whose render is running on this thread (for link_to).
const ComponentBase* rendering_component();
}  // namespace detail

template <class R>
concept RouteType = std::copyable<R> && std::equality_comparable<R> &&
    requires(const R& r, std::string_view s) {
    { r.to_string() } -> std::convertible_to<std::string>;
    { R::from_str(s).has_value() } -> std::convertible_to<bool>;
    { *R::from_str(s) } -> std::convertible_to<R>;
    R::from_str(s).error();
};

// The shared handle on a router's history: copyable; found with
// use_context<Navigator<R>>() anywhere below the router.
template <RouteType R>
class Navigator {
    struct State;

public:
    Navigator() = default;

    // Reading subscribes the caller, like Signal::get().
    const R& current() const { return state_->current.get(); }
    const R& peek() const { return state_->current.peek(); }

    void push(const R& route) const {
        const Move move{false, route.to_string()};
        if (held_here(route == peek(), move)) return;
        go(move);
    }
    // One step back; nothing when there is no earlier location.
    void back() const {
        const auto& history = state_->history;
        if (history.size() <= 1) return;
        const Move move{true, {}};
        if (held_here(history[history.size() - 2] == history.back(), move)) return;
        go(move);
    }
    bool can_go_back() const { return state_->history.size() > 1; }

    // Keeps a page from being left while `holds()` says that leaving it
    // would lose something: push() and back() to another route then only
    // note where they were to go (the latest asked for) and call `asked()`;
    // the page decides with go_on() or stay(). One hold at a time; it ends
    // with the handle, and a hold made later takes the place of an earlier.
    class LeaveHold {
    public:
        LeaveHold() = default;
        LeaveHold(LeaveHold&& other) noexcept
            : state_(std::exchange(other.state_, {})), id_(other.id_) {}
        LeaveHold& operator=(LeaveHold&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::exchange(other.state_, {});
                id_ = other.id_;
            }
            return *this;
        }
        LeaveHold(const LeaveHold&) = delete;
        LeaveHold& operator=(const LeaveHold&) = delete;
        ~LeaveHold() { release(); }

    private:
        friend class Navigator;
        LeaveHold(std::weak_ptr<State> state, std::uint64_t id)
            : state_(std::move(state)), id_(id) {}
        void release() {
            auto state = state_.lock();
            state_.reset();
            if (!state || !state->hold || state->hold->id != id_) return;
            state->hold.reset();
            state->waiting.reset();
        }
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    [[nodiscard]] LeaveHold hold_leaving(std::function<bool()> holds,
                                         std::function<void()> asked) const {
        const std::uint64_t id = ++state_->holds_made;
        state_->hold = Hold{id, std::move(holds), std::move(asked)};
        state_->waiting.reset();
        return LeaveHold(state_, id);
    }
    // Makes the navigation that a hold kept, without asking again; whether
    // there was one.
    bool go_on() const {
        auto waiting = std::exchange(state_->waiting, std::nullopt);
        if (!waiting) return false;
        go(*waiting);
        return true;
    }
    // Forgets the navigation that a hold kept: the page stays.
    void stay() const { state_->waiting.reset(); }
    // Whether a hold keeps a navigation now.
    bool holding() const { return state_->waiting.has_value(); }
    const std::vector<std::string>& history() const { return state_->history; }

    static Navigator start(std::string location) {
        Navigator n;
        R first = read(location);
        n.state_ = std::make_shared<State>(
            State{{std::move(location)}, Signal<R>(std::move(first)), {}, {}, 0});
        return n;
    }

    bool operator==(const Navigator& other) const { return state_ == other.state_; }

private:
    struct Move {
        bool back = false;
        std::string location;  // of a push
    };
    struct Hold {
        std::uint64_t id = 0;
        std::function<bool()> holds;
        std::function<void()> asked;
    };

    // Whether the hold keeps this move (which stays on the same route when
    // `same`); it is then noted and the hold asked.
    bool held_here(bool same, const Move& move) const {
        if (same || !state_->hold || !state_->hold->holds()) return false;
        state_->waiting = move;
        // Copied: the answer may end the hold.
        auto asked = state_->hold->asked;
        if (asked) asked();
        return true;
    }
    void go(const Move& move) const {
        if (move.back) {
            if (state_->history.size() <= 1) return;
            state_->history.pop_back();
        } else {
            state_->history.push_back(move.location);
        }
        state_->current.set(read(state_->history.back()));
    }

    static R read(std::string_view location) {
        auto parsed = R::from_str(location);
        if (parsed.has_value()) return *parsed;
        report_error(fmt::format("Failed to parse route {}", detail::error_text(parsed.error())));
        auto fallback = R::from_str("/");
        if (!fallback.has_value()) throw std::logic_error("route type does not read \"/\"");
        return *fallback;
    }

    struct State {
        std::vector<std::string> history;
        Signal<R> current;
        std::optional<Hold> hold;
        std::optional<Move> waiting;  // kept by the hold
        std::uint64_t holds_made = 0;
    };
    std::shared_ptr<State> state_;
};

namespace detail {
struct OutletLevel {
    std::size_t level = 0;
};
template <class R>
struct RouteRenderer {
    Node (*render)(const R&, std::size_t) = nullptr;
};
}  // namespace detail

template <RouteType R>
struct RouterProps {
    // Gives the tree of one level for a route; the router renders level 0.
    Node (*render)(const R& route, std::size_t level) = nullptr;
    bool operator==(const RouterProps&) const = default;
};

template <RouteType R>
class Router final : public Component<RouterProps<R>> {
public:
    Router() {
        this->provide_context(nav_);
        this->provide_context(detail::RouteRenderer<R>{this->props().render});
        this->provide_context(detail::OutletLevel{0});
    }
    Node render() const override {
        if (this->props().render == nullptr) return {};
        return this->props().render(nav_.current(), 0);
    }

private:
    Navigator<R> nav_ = Navigator<R>::start(this->start_path());
};

// Renders the next level of the current route.
template <RouteType R>
class Outlet final : public Component<> {
public:
    Outlet() { provide_context(detail::OutletLevel{level_}); }
    Node render() const override {
        if (renderer_.render == nullptr) return {};
        return renderer_.render(nav_.current(), level_);
    }

private:
    Navigator<R> nav_ = use_context<Navigator<R>>();
    detail::RouteRenderer<R> renderer_ = use_context<detail::RouteRenderer<R>>();
    std::size_t level_ = use_context<detail::OutletLevel>().level + 1;
};

template <RouteType R>
Node outlet() {
    return component<Outlet<R>>();
}

// An <a> whose href is the route's location and whose clicks the router
// takes over (the default navigation is prevented, the route is pushed).
// Call it while rendering, below the router. It carries the attribute
// data-tessarin-link; the page never takes over anchors without it (such
// as those inside raw message HTML).
template <RouteType R, class... C>
Node link_to(const R& route, std::vector<Item> items, C&&... children) {
    const ComponentBase* owner = detail::rendering_component();
    if (owner == nullptr) throw std::logic_error("link_to() is called while rendering");
    auto found = detail::context_of<Navigator<R>>(*owner);
    if (!found) throw std::logic_error("link_to() is used below a Router of its route type");
    Navigator<R> nav = *found;
    std::vector<Item> all;
    all.reserve(items.size() + 3);
    all.emplace_back(attr("href", route.to_string()));
    all.emplace_back(attr("data-tessarin-link", ""));
    all.emplace_back(on_click([nav, route] { nav.push(route); }, {.prevent_default = true}));
    for (auto& it : items) all.push_back(std::move(it));
    return el("a", std::move(all), std::forward<C>(children)...);
}
template <RouteType R, class... C>
Node link_to(const R& route, Items items, C&&... children) {
    return link_to(route, std::vector<Item>(items), std::forward<C>(children)...);
}

}  // namespace tessarin::ui
