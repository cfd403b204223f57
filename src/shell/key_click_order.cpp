#include "shell/key_click_order.h"

namespace tessarin::shell {

bool KeyClickOrder::must_wait(Kind kind) const {
    switch (kind) {
        case Kind::press:
            return seen_ < sent_;
        case Kind::key:
        case Kind::ordered:
            return seen_ < last_press_;
        case Kind::follower:
            break;
    }
    return false;
}

void KeyClickOrder::send(Kind kind) {
    if (kind == Kind::key || kind == Kind::press) ++sent_;
    if (kind == Kind::press) last_press_ = sent_;
}

std::size_t KeyClickOrder::drain() {
    std::size_t n = 0;
    while (!held_.empty() && !must_wait(held_.front())) {
        send(held_.front());
        held_.pop_front();
        ++n;
    }
    // What still waits, waits for something sent just now.
    if (n > 0 && !held_.empty()) still_answers_ = 0;
    return n;
}

bool KeyClickOrder::arrive(Kind kind) {
    if (held_.empty() && !must_wait(kind)) {
        send(kind);
        return true;
    }
    if (held_.empty()) still_answers_ = 0;
    held_.push_back(kind);
    return false;
}

KeyClickOrder::Released KeyClickOrder::page_count(std::int64_t seen, Clock::time_point now) {
    Released out;
    const auto sent = static_cast<std::int64_t>(sent_);
    if (seen < 0) {
        // Nothing to wait for; a count that starts later starts from here.
        while (!held_.empty()) {
            send(held_.front());
            held_.pop_front();
            ++out.events;
        }
        seen_ = sent_;
        base_ = static_cast<std::int64_t>(sent_);
        return out;
    }
    // A page that saw more than was sent saw events that never passed here
    // (synthesised ones): what it has seen is what it will see.
    if (base_ + seen > sent) base_ = sent - seen;
    const auto at = static_cast<std::uint64_t>(base_ + seen);
    const bool moved = at != seen_;
    if (stood_at_ != seen) stood_at_ = -1;
    seen_ = at;
    if (holding()) {
        if (still_answers_ > 0 && !moved) {
            ++still_answers_;
        } else {
            still_answers_ = 1;
            still_since_ = now;
        }
    }
    out.events = drain();
    if (holding() && still_answers_ >= 2 && (stood_at_ >= 0 || now - still_since_ >= kPatience)) {
        // The page answers but will not count what it lacks: take its count
        // afresh as all it will ever see of what was sent.
        out.stood_still = stood_at_ < 0;
        stood_at_ = seen;
        base_ = static_cast<std::int64_t>(sent_) - seen;
        seen_ = sent_;
        out.events += drain();
    }
    return out;
}

std::size_t KeyClickOrder::page_started() {
    base_ = static_cast<std::int64_t>(sent_);
    seen_ = sent_;
    stood_at_ = -1;
    still_answers_ = 0;
    return drain();
}

}  // namespace tessarin::shell
