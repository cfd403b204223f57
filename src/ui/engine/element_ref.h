#pragma once

// ui::ElementRef: a handle on a mounted element (an event's target, an
// on_mounted argument) for focusing, scrolling and asking its rectangle.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "ui/engine/task.h"

namespace tessarin::ui {

namespace detail {
class RootCore;
}

// A rectangle in CSS pixels relative to the web view (getBoundingClientRect):
// x is the left edge, y the top edge.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

using RectResult = std::expected<Rect, std::string>;

// An element's scroll state in CSS pixels: how far it is scrolled, the
// height of its content and of its viewport.
struct ScrollMetrics {
    double scroll_top = 0;
    double scroll_height = 0;
    double client_height = 0;
    bool operator==(const ScrollMetrics&) const = default;
};

using ScrollResult = std::expected<ScrollMetrics, std::string>;

// A handle on one element that the layer created, handed out by
// on_mounted() and in Event::target. It is a plain value: it does not keep
// the element alive, and a query on an element that is gone fails.
class ElementRef {
public:
    ElementRef() = default;
    ElementRef(std::weak_ptr<detail::RootCore> root, std::uint32_t id)
        : root_(std::move(root)), id_(id) {}

    // co_await ref.bounding_rect() -> std::expected<Rect, std::string>.
    // Asks the page; fails with a message when the element is no longer in
    // the document, the page cannot answer, or there is no page at all (the
    // string host).
    CallbackAwaiter<RectResult> bounding_rect() const;
    // co_await ref.scroll_metrics() -> std::expected<ScrollMetrics, std::string>;
    // fails as bounding_rect() does.
    CallbackAwaiter<ScrollResult> scroll_metrics() const;

    // Fire and forget, in order with the DOM changes of the same flush: a
    // row that this flush creates can be scrolled to. Nothing happens for an
    // element that is gone (or in the string host).
    void focus() const;
    void blur() const;
    // Scrolls the nearest scrollable ancestors just enough to show the
    // element (block "nearest", no smooth scrolling).
    void scroll_into_view() const;
    // Scrolls the element itself to `top` CSS pixels from its content's top
    // (the page clamps it to the scrollable range).
    void set_scroll_top(double top) const;

    std::uint32_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

    bool operator==(const ElementRef& other) const {
        return id_ == other.id_ && !root_.owner_before(other.root_) &&
               !other.root_.owner_before(root_);
    }

private:
    std::weak_ptr<detail::RootCore> root_;
    std::uint32_t id_ = 0;
};

}  // namespace tessarin::ui
