/*
 * Draws the line under a failed read and runs the countdown to the next automatic try. RetryNotice
 * watches its props: a new failure starts count_down, which ends by calling on_retry, and the
 * start of a try stops it. The notice does no reading itself; the owner of the read changes
 * failures and trying, and that sets the next round going. The retry_notice overloads decide
 * whether there is anything to show.
 */
#include "components/common/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "async/sleep.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

namespace {

constexpr std::chrono::seconds kFirstPause{2};
constexpr std::chrono::seconds kLongestPause{30};

}  // namespace

std::chrono::seconds retry_pause(std::uint32_t failures) {
    std::chrono::seconds pause = kFirstPause;
    // Failures 1 to 5 give 2, 4, 8, 16 and 30 s; the fifth reaches 32 and is cut by the min.
    // Stopping at the limit also keeps a large count from overflowing the pause.
    for (std::uint32_t n = 1; n < failures && pause < kLongestPause; ++n) pause *= 2;
    return std::min(pause, kLongestPause);
}

bool backend_answered(const models::ServerCallError& error) {
    return error.kind != models::ServerCallErrorKind::Request;
}

const char* backend_failure_heading(const models::ServerCallError& error) {
    return backend_answered(error) ? "The mail back end answered with an error"
                                   : "Could not reach the mail back end";
}

RetryNotice::RetryNotice() {
    // The failure count is watched as well as trying, so each further failure gives a new value
    // and a longer pause. on_retry is left out, as a new callback alone should not restart the
    // countdown.
    watch([this] { return std::tuple(props().failures, props().trying, props().automatic); },
          [this](const auto& now) {
              const auto& [failures, trying, automatic] = now;
              // Covers a click on the button during a pause: once the owner marks the try as
              // running, the countdown is cancelled and cannot start a second one.
              if (trying || !automatic || failures == 0) {
                  countdown_.cancel();
                  seconds_left_.set(std::nullopt);
                  return;
              }
              spawn(countdown_,
                    [this, pause = retry_pause(failures)] { return count_down(pause); });
          });
}

Task<void> RetryNotice::count_down(std::chrono::seconds pause) const {
    for (auto left = pause.count(); left > 0; --left) {
        seconds_left_.set(left);
        co_await async::sleep_for(std::chrono::seconds(1));
    }
    seconds_left_.set(std::nullopt);
    // The last step on purpose, since on_retry may set trying, upon which the watcher cancels this
    // very countdown. The callback is read from props() now, so it is the current one.
    props().on_retry();
}

Node RetryNotice::render() const {
    const auto& left = seconds_left_.get();
    // Stays empty when no try runs and no countdown is on, as with automatic off; the button is
    // then shown alone.
    Node said;
    if (props().trying) {
        said = span({data("part", "retry-status")}, "Trying again...");
    } else if (left) {
        said = span({data("part", "retry-status")}, fmt::format("Trying again in {} s...", *left));
    }
    return div({cls("mt-1 flex flex-wrap items-center gap-2 text-xs text-gray-500"),
                data("part", "retry")},
               std::move(said),
               button({cls("px-2 py-0.5 border border-gray-300 rounded bg-white text-gray-700 "
                           "hover:bg-gray-100 disabled:opacity-50"),
                       disabled(props().trying), data("part", "try-again"),
                       on_click([this] { props().on_retry(); })},
                      "Try again"));
}

Node retry_notice(const RetryState& state, const Callback<>& on_retry, bool automatic) {
    const std::uint32_t failures = state.failures();
    if (failures == 0) return none();
    return component<RetryNotice>({.failures = failures,
                                   .trying = state.trying(),
                                   .automatic = automatic,
                                   .on_retry = on_retry});
}

Node retry_notice(const LoadStatus& status, std::uint32_t failures, const Callback<>& on_retry,
                  bool automatic) {
    // Both conditions are needed, so the notice remains during a reload only while the status
    // still carries the earlier error.
    if (!status.error || failures == 0) return none();
    return component<RetryNotice>({.failures = failures,
                                   .trying = status.loading,
                                   .automatic = automatic,
                                   .on_retry = on_retry});
}

}  // namespace tessarin::components
