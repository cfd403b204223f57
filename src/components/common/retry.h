#pragma once

// A read that failed is tried again by itself while it fails: 2 s after the
// failure first shown, then after twice the last pause, at most 30 s apart,
// each pause counted down beside the error ("Trying again in 8 s..."), with
// a "Try again" button that tries at once.
//
//   Retried<Accounts> retried_;                  // beside the server-data read
//   ui::Callback<> try_again_ = [this] {
//       if (retried_.begin()) spawn(retried_.slot, [this] {
//           return retried_.run([] { return read(); }); });
//   };
//   // in the server-data fetch, after its answer:  retried_.answered(answer);
//   // in render:  retried_.value(accounts_) ... retry_notice(retried_.state, try_again_)
//
// A ui::Resource needs none of that: it counts its failures and tries
// again through its reload(), so a page only draws the notice:
//
//   if (rules_.status().error) ... p(*rules_.status().error), retry_notice(rules_) ...

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "models/server_call_error.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/node.h"
#include "ui/engine/resource.h"
#include "ui/engine/server_data.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The pause before the automatic try that follows `failures` failed reads
// in a row (1 for the first): 2 s, doubling, at most 30 s.
std::chrono::seconds retry_pause(std::uint32_t failures);

// Whether the back end gave any answer: a failure to reach it (refused,
// broken, timed out) is the only kind with none.
bool backend_answered(const models::ServerCallError& error);

// "Could not reach the mail back end" where no answer came, else the words
// for a back end that answered with an error; the error's own text goes
// below either.
const char* backend_failure_heading(const models::ServerCallError& error);

// Where a read that is tried again stands, kept by the component that reads.
class RetryState {
public:
    // A try is under way; false when one already is.
    bool begin() const {
        if (trying_.peek()) return false;
        trying_.set(true);
        return true;
    }
    void succeeded() const {
        trying_.set(false);
        failures_.set(0);
    }
    void failed() const {
        trying_.set(false);
        failures_.set(failures_.peek() + 1);
    }
    // A try that ended without an answer of its own (another read took its place).
    void abandoned() const { trying_.set(false); }

    bool trying_now() const { return trying_.peek(); }

    // Subscribe a render.
    std::uint32_t failures() const { return failures_.get(); }
    bool trying() const { return trying_.get(); }

private:
    ui::Signal<std::uint32_t> failures_{0};
    ui::Signal<bool> trying_{false};
};

struct RetryNoticeProps {
    std::uint32_t failures = 0;  // failed reads in a row, the one on show included
    bool trying = false;
    // False: only the button; the read is tried again when the user asks
    // (a mail server that refuses a login is not asked again and again).
    bool automatic = true;
    ui::Callback<> on_retry;

    bool operator==(const RetryNoticeProps&) const = default;
};

// The line under an error: the countdown (or "Trying again..." while a try
// runs) and "Try again". It calls on_retry when the pause is over.
class RetryNotice : public ui::Component<RetryNoticeProps> {
public:
    RetryNotice();
    ui::Node render() const override;

private:
    ui::Task<void> count_down(std::chrono::seconds pause) const;

    ui::Signal<std::optional<std::int64_t>> seconds_left_;
    ui::TaskSlot countdown_;
};

// The notice for a read whose state is `state`; nothing while it does not fail.
ui::Node retry_notice(const RetryState& state, const ui::Callback<>& on_retry,
                      bool automatic = true);

// The notice under a read whose status is `status` after `failures`
// failed reads in a row; nothing while it does not fail. While its try runs
// the read is loading.
ui::Node retry_notice(const ui::LoadStatus& status, std::uint32_t failures,
                      const ui::Callback<>& on_retry, bool automatic = true);

// The notice under a resource's failed read; each try is its reload().
template <class T>
ui::Node retry_notice(const ui::Resource<T>& read, bool automatic = true) {
    return retry_notice(read.status(), read.failures(), read.retry(), automatic);
}

// A server-data read whose failures are tried again without suspending the
// component: the answer on show is the last try's, until the read itself
// runs again (its dependencies changed) and answers.
template <class T>
class Retried {
public:
    RetryState state;
    ui::TaskSlot slot;

    // The answer to show.
    const T& value(const ui::ServerData<T>& read) const {
        const auto& again = again_.get();
        return again ? *again : read.value();
    }
    // The server-data read answered: it replaces the tries made before it.
    void answered(const T& answer) const {
        if (slot.running()) {
            slot.cancel();
            state.abandoned();
        }
        again_.set(std::nullopt);
        note(answer);
    }
    // For the button and the countdown: false while a try runs.
    bool begin() const { return state.begin(); }
    // One try, after begin().
    ui::Task<void> run(std::function<ui::Task<T>()> read) const {
        T answer = co_await read();
        note(answer);
        again_.set(std::move(answer));
    }

private:
    void note(const T& answer) const {
        if (static_cast<bool>(answer)) {
            state.succeeded();
        } else {
            state.failed();
        }
    }

    ui::Signal<std::optional<T>> again_;
};

}  // namespace tessarin::components
