#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ui/engine/signal.h"

namespace tessarin::ui {

// Where a page's load of its data stands, as one value, so that "still
// loading" and "the load failed" cannot disagree.
struct LoadStatus {
    bool loading = true;
    std::optional<std::string> error;  // why the last load failed

    bool ok() const { return !loading && !error; }

    bool operator==(const LoadStatus&) const = default;
};

// A page's load state: the one value a page draws "Loading...", its error or
// its content from.
class LoadState {
public:
    explicit LoadState(bool loading = true) : value_(LoadStatus{.loading = loading}) {}

    // In a render (subscribes), or without subscribing.
    const LoadStatus& get() const { return value_.get(); }
    const LoadStatus& peek() const { return value_.peek(); }

    // A new load that keeps the failure of the last one on show until its own
    // answer arrives, for pages that show that failure beside older content.
    void start() const { value_.set({.loading = true, .error = value_.peek().error}); }
    // A new load that drops the last failure at once.
    void restart() const { value_.set({.loading = true}); }
    void succeeded() const { value_.set({.loading = false}); }
    void failed(std::string why) const { value_.set({.loading = false, .error = std::move(why)}); }
    // A failure shown for something that is no longer on the page.
    void forget_failure() const { value_.set({.loading = value_.peek().loading}); }

private:
    ui::Signal<LoadStatus> value_;
};

}  // namespace tessarin::ui
