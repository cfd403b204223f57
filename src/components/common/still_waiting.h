#pragma once

#include <chrono>
#include <string>

#include "ui/engine/component.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

// How long a call may go unanswered before the window says it still waits.
inline constexpr std::chrono::milliseconds kWaitNotice{3000};

struct StillWaitingProps {
    std::string text;
    std::string classes = "block";

    bool operator==(const StillWaitingProps&) const = default;
};

// Shown while a call that the user started and waits for runs: nothing for
// kWaitNotice, then `text`. A slow back end is never cut off, so this is what
// tells the user that the wait goes on.
class StillWaiting : public ui::Component<StillWaitingProps> {
public:
    void mounted() override;
    ui::Node render() const override;

private:
    ui::Signal<bool> shown_{false};
};

}  // namespace tessarin::components
