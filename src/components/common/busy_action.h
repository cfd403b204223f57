#pragma once

#include "ui/engine/signal.h"

namespace tessarin::components {

// An action whose button is disabled while it runs. The page draws the
// disabled button only after the flush, so a second click can still arrive
// meanwhile: every such button goes through `begin()`, which turns it away.
class BusyAction {
public:
    // Read in a render for the button's disabled state.
    bool get() const { return busy_.get(); }
    bool peek() const { return busy_.peek(); }

    // Marks the action running; false when it already runs.
    bool begin() const {
        if (busy_.peek()) return false;
        busy_.set(true);
        return true;
    }
    // For a run that does not come from the click (it starts regardless).
    void force() const { busy_.set(true); }
    void end() const { busy_.set(false); }

private:
    ui::Signal<bool> busy_{false};
};

}  // namespace tessarin::components
