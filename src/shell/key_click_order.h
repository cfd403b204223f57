#pragma once

#include <chrono>
#include <cstdint>

namespace tessarin::shell {

// Keeps a pointer press behind the key presses that came before it.
//
// The web view hands key presses to its page one at a time, each once the
// page has handled the one before, but sends pointer events on their own,
// at once. After fast typing on a busy page a click would reach the page
// ahead of keys the view still holds, and those keys would land in the field
// the click went to. So a press, and every pointer event after it, waits
// until the page reports that it has seen as many key presses as the view
// was given before the press.
//
// This is the bookkeeping alone; the window feeds it GTK's events and the
// page's count (the bridge counts every keydown).
class KeyClickOrder {
public:
    using Clock = std::chrono::steady_clock;

    // How long held pointer events wait for a page whose count stopped
    // moving (a key the page never saw, a page that hangs); then they go,
    // and the count starts again from what the page has.
    static constexpr std::chrono::milliseconds kPatience{1000};

    // A key press went to the view.
    void key_sent() { ++sent_; }
    // The view handed a key press back unhandled; it will pass through again
    // and must not count twice.
    void key_handed_back() {
        if (sent_ > base_) --sent_;
    }
    // A new document is in the view: its count starts at zero.
    void page_started();

    // A pointer event; true when it must be held (with every one before it
    // that is held) until `release_on_count` or `release_if_stalled` says so.
    bool hold(bool is_press, Clock::time_point now);
    bool holding() const { return holding_; }

    // The page's count (negative: the page has no bridge to count); true
    // when the held events may go now.
    bool release_on_count(std::int64_t seen, Clock::time_point now);
    // True when the held events have waited kPatience without the count moving.
    bool release_if_stalled(Clock::time_point now);

private:
    std::int64_t expected() const { return static_cast<std::int64_t>(sent_ - base_); }
    void resync(std::int64_t seen);

    std::uint64_t sent_ = 0;
    std::uint64_t base_ = 0;
    std::int64_t seen_ = 0;
    bool holding_ = false;
    std::int64_t target_ = 0;
    Clock::time_point moved_at_{};
};

}  // namespace tessarin::shell
