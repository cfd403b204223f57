/*
 * Shows the given text once the component has been mounted for kWaitNotice: a spawned task sleeps,
 * then sets the signal that render reads.
 */
#include "components/common/still_waiting.h"

#include "async/sleep.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

void StillWaiting::mounted() {
    spawn([this]() -> Task<void> {
        co_await async::sleep_for(kWaitNotice);
        shown_.set(true);
    });
}

Node StillWaiting::render() const {
    if (!shown_.get()) return none();
    return span({cls(props().classes), data("part", "still-waiting")}, props().text);
}

}  // namespace tessarin::components
