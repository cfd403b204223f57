#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace tessarin::shell {

// Keeps the web view's input in the order it was made.
//
// The web view hands key presses to its page one at a time, each once the
// page has handled the one before, but sends pointer and wheel events on
// their own. On a busy page a click would overtake keys the view still
// holds, and a key typed right after a click would overtake the click, so
// characters would land in the wrong field. So an event that could overtake
// (a press after keys the page has not seen, a key or a wheel turn after a
// press it has not seen) is held, every later event of the view waits behind
// it, and they go in their order as the page reports what it has seen.
//
// This is the bookkeeping alone; the window feeds it GTK's events and the
// page's counts (the bridge counts every keydown and every button press),
// keys and presses apart, so that one the page stops counting does not
// stand in the way of the other.
class KeyClickOrder {
public:
    using Clock = std::chrono::steady_clock;

    enum class Kind {
        key,       // a key press: counted by the page, waits for presses
        press,     // a primary, middle or secondary button press: counted, waits for all
        ordered,   // a key release or a wheel turn: waits for presses, not counted
        follower,  // motion, crossing, a button release: never starts a hold
    };

    // How long held events wait for a page that answers while its count
    // stands still (keys an input method took, a press the page never
    // hears). The page answers between the events it handles, so its
    // answers may agree for a while with events on their way; a page that
    // does not answer is waited for however long.
    static constexpr std::chrono::milliseconds kPatience{1000};

    // An input event of the view. True: it goes to the view now (and counts
    // as sent). False: it waits behind the held ones, in its order.
    bool arrive(Kind kind);
    bool holding() const { return !held_.empty(); }
    // The page has not reported every counted event sent to it.
    bool behind() const { return keys_.seen < keys_.sent || presses_.seen < presses_.sent; }
    std::uint64_t keys_sent() const { return keys_.sent; }
    std::uint64_t keys_seen() const { return keys_.seen; }
    std::uint64_t sent() const { return keys_.sent + presses_.sent; }
    std::uint64_t seen() const { return keys_.seen + presses_.seen; }

    // What a new answer of the page lets go: how many of the held events, the
    // first first (they count as sent), and whether they go because the
    // patience ran out on a count that stood still.
    struct Released {
        std::size_t events = 0;
        bool stood_still = false;
    };
    // The page's counts of keydowns and of button presses since it started;
    // negative when the page has no count.
    Released page_count(std::int64_t keys, std::int64_t presses, Clock::time_point now);
    // A new document is in the view: what was sent went to the old one, and
    // the new one counts from zero. Every held event goes.
    std::size_t page_started();

private:
    // Events of one kind sent to the view and the page's count of them.
    struct Count {
        std::uint64_t sent = 0;
        std::uint64_t seen = 0;  // of those, the ones the page reported
        std::int64_t base = 0;   // where the page's count began
        // After the count stood still: what the page kept answering, until
        // it moves again. While it answers that, a wait for this count ends
        // at its second unchanged answer.
        std::int64_t stood_at = -1;

        bool behind() const { return seen < sent; }
        // Takes the page's answer; true when the count moved.
        bool take(std::int64_t count);
        void take_afresh(std::int64_t count);
        void start_over();
    };

    bool must_wait(Kind kind) const;
    void send(Kind kind);
    std::size_t drain();

    std::deque<Kind> held_;
    Count keys_;
    Count presses_;
    // Answers of the page during the present wait that left the counts where
    // they were, and when the first of them came.
    int still_answers_ = 0;
    Clock::time_point still_since_{};
};

}  // namespace tessarin::shell
