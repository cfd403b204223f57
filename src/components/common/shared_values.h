#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/engine/signal.h"

namespace tessarin::components {

// The reactive values that Layout provides to every page below it. Pages
// find them by kind: use_context<SplitPaneMode>() and so on, so each is a
// type of its own.

// How a page with a message list places its reading pane.
enum class SplitMode {
    off,         // no reading pane: a message opens on its own page
    horizontal,  // the pane below the list
    vertical,    // the pane beside the list
};

// The mode of a stored text: "off" and "vertical" are themselves; any other
// text, known or not, puts the pane below the list.
SplitMode split_mode_of(std::string_view stored);

// The split-pane setting, held as the back end keeps it ("off", "horizontal"
// or "vertical", unchecked) so that the settings page shows it as stored;
// pages read it as a SplitMode.
class SplitPaneMode {
public:
    SplitPaneMode() : SplitPaneMode(ui::Signal<std::string>(std::string("off"))) {}
    explicit SplitPaneMode(ui::Signal<std::string> value) : value_(std::move(value)) {}

    // Subscribes a render or watcher.
    SplitMode mode() const { return split_mode_of(value_.get()); }
    SplitMode peek() const { return split_mode_of(value_.peek()); }
    // The text as stored (subscribes).
    const std::string& stored() const { return value_.get(); }

    // The user's choice: it wins over every read of the stored mode that
    // was asked before it and answers after it.
    void choose(std::string mode) const {
        ++*choices_;
        value_.set(std::move(mode));
    }

    // Taken before asking for the stored mode, handed to `stored` with the answer.
    std::uint64_t read_started() const { return *choices_; }
    // The stored mode from a read started at `since`; dropped when the user
    // chose in the meantime.
    void stored(std::uint64_t since, std::string mode) const {
        if (*choices_ == since) value_.set(std::move(mode));
    }

private:
    ui::Signal<std::string> value_;
    std::shared_ptr<std::uint64_t> choices_ = std::make_shared<std::uint64_t>(0);
};

// Only its changes matter: a page that added, changed or removed an account
// raises it, and every account list that read it is read again.
class AccountsRefresh {
public:
    // Subscribes a render or watcher to the next raise.
    void follow() const { (void)count_.get(); }
    void raise() const { count_.set(count_.peek() + 1); }

private:
    ui::Signal<std::uint32_t> count_{0};
};

// The sidebar column's width in CSS pixels.
class SidebarWidth {
public:
    double width() const { return px_.get(); }
    void resize(double px) const { px_.set(px); }

private:
    ui::Signal<double> px_{256.0};
};

// Why this copy runs without the local listener that completes sign-ins;
// none while the listener runs (or has not tried to bind yet). The program's
// start provides it above Layout; the window shows it for as long as it holds.
struct ListenerFailure {
    bool address_in_use = false;  // another copy holds the address
    std::string error;

    bool operator==(const ListenerFailure&) const = default;
};

struct ListenerState {
    ui::Signal<std::optional<ListenerFailure>> failure;

    bool operator==(const ListenerState&) const = default;
};

// The reads that a part of the window waits for before it shows anything
// (the sidebar's and a page's account list). Layout provides it; a read
// holds a BackendWait while it runs.
struct BackendReads {
    ui::Signal<int> pending{0};
};

class BackendWait {
public:
    explicit BackendWait(const std::optional<BackendReads>& reads);
    ~BackendWait();
    BackendWait(const BackendWait&) = delete;
    BackendWait& operator=(const BackendWait&) = delete;

private:
    std::optional<BackendReads> reads_;
};

}  // namespace tessarin::components
