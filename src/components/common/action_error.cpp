/*
 * Words a failed call for the user and keeps the text up for kShown, using a serial number to tell
 * newer shows and clears apart.
 */
#include "components/common/action_error.h"

#include "async/sleep.h"

namespace tessarin::components {

std::string failure_words(const models::ServerCallError& error) {
    if (error.kind == models::ServerCallErrorKind::ServerError && !error.message.empty()) {
        return error.message;
    }
    return error.text();
}

void ActionError::clear() const {
    ++serial_;
    if (shown_.peek()) shown_.set(std::nullopt);
}

ui::Task<void> ActionError::show(std::string text) const {
    const std::uint64_t serial = ++serial_;
    shown_.set(Shown{.text = std::move(text), .serial = serial});
    co_await async::sleep_for(kShown);
    // A clear() or later show() during the sleep changed serial_, so that newer state stays.
    if (serial_ == serial) shown_.set(std::nullopt);
}

}  // namespace tessarin::components
