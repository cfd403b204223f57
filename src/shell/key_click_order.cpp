#include "shell/key_click_order.h"

namespace tessarin::shell {

bool KeyClickOrder::Count::take(std::int64_t count) {
    // A page that saw more than was sent saw events that never passed here
    // (synthesised ones): what it has seen is what it will see.
    const auto sent_now = static_cast<std::int64_t>(sent);
    if (base + count > sent_now) base = sent_now - count;
    const auto at = static_cast<std::uint64_t>(base + count);
    const bool moved = at != seen;
    if (stood_at != count) stood_at = -1;
    seen = at;
    return moved;
}

void KeyClickOrder::Count::take_afresh(std::int64_t count) {
    stood_at = count;
    base = static_cast<std::int64_t>(sent) - count;
    seen = sent;
}

void KeyClickOrder::Count::start_over() {
    base = static_cast<std::int64_t>(sent);
    seen = sent;
    stood_at = -1;
}

bool KeyClickOrder::must_wait(Kind kind) const {
    switch (kind) {
        case Kind::press:
            return keys_.behind() || presses_.behind();
        case Kind::key:
        case Kind::ordered:
            return presses_.behind();
        case Kind::follower:
            break;
    }
    return false;
}

void KeyClickOrder::send(Kind kind) {
    if (kind == Kind::key) ++keys_.sent;
    if (kind == Kind::press) ++presses_.sent;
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

KeyClickOrder::Released KeyClickOrder::page_count(std::int64_t keys, std::int64_t presses,
                                                  Clock::time_point now) {
    Released out;
    if (keys < 0 || presses < 0) {
        // Nothing to wait for; a count that starts later starts from here.
        while (!held_.empty()) {
            send(held_.front());
            held_.pop_front();
            ++out.events;
        }
        keys_.start_over();
        presses_.start_over();
        return out;
    }
    const bool keys_moved = keys_.take(keys);
    const bool presses_moved = presses_.take(presses);
    if (holding()) {
        if (still_answers_ > 0 && !keys_moved && !presses_moved) {
            ++still_answers_;
        } else {
            still_answers_ = 1;
            still_since_ = now;
        }
    }
    out.events = drain();
    if (!holding() || still_answers_ < 2) return out;
    // The counts the first held event waits for.
    const bool for_keys = held_.front() == Kind::press && keys_.behind();
    const bool for_presses = presses_.behind();
    const bool stood =
        (!for_keys || keys_.stood_at >= 0) && (!for_presses || presses_.stood_at >= 0);
    if (!stood && now - still_since_ < kPatience) return out;
    // The page answers but will not count what it lacks: take its count
    // afresh as all it will ever see of what was sent.
    out.stood_still = !stood;
    if (for_keys) keys_.take_afresh(keys);
    if (for_presses) presses_.take_afresh(presses);
    out.events += drain();
    return out;
}

std::size_t KeyClickOrder::page_started() {
    keys_.start_over();
    presses_.start_over();
    still_answers_ = 0;
    return drain();
}

}  // namespace tessarin::shell
