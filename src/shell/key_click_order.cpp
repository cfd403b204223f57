#include "shell/key_click_order.h"

namespace tessarin::shell {

void KeyClickOrder::page_started() {
    base_ = sent_;
    seen_ = 0;
}

bool KeyClickOrder::hold(bool is_press, Clock::time_point now) {
    if (holding_) return true;
    if (!is_press || seen_ >= expected()) return false;
    holding_ = true;
    target_ = expected();
    moved_at_ = now;
    return true;
}

void KeyClickOrder::resync(std::int64_t seen) {
    // What the page has seen is what it will see: it missed keys, or saw
    // keys that never passed through here.
    base_ = sent_ - static_cast<std::uint64_t>(seen);
    seen_ = seen;
}

bool KeyClickOrder::release_on_count(std::int64_t seen, Clock::time_point now) {
    if (seen < 0) {
        holding_ = false;
        return true;
    }
    if (seen > expected()) resync(seen);
    if (seen > seen_) moved_at_ = now;
    seen_ = seen;
    if (!holding_ || seen < target_) return false;
    holding_ = false;
    return true;
}

bool KeyClickOrder::release_if_stalled(Clock::time_point now) {
    if (!holding_ || now - moved_at_ < kPatience) return false;
    resync(seen_);
    holding_ = false;
    return true;
}

}  // namespace tessarin::shell
