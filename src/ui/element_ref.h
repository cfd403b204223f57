#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "ui/task.h"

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
