#pragma once

#include "models/update.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct UpdateCheckResultCardProps {
    models::UpdateCheckResult result;
    bool installing = false;
    // Turns away a click that arrives while the install already runs.
    ui::Callback<> on_install;

    // Compared without on_install: a new callback alone does not draw the
    // card again. The section hands the same one every time, so the one
    // kept is always the newest.
    bool operator==(const UpdateCheckResultCardProps& other) const {
        return result == other.result && installing == other.installing;
    }
};

// What a manual check found, with "Download and install" when it found an
// update.
class UpdateCheckResultCard : public ui::Component<UpdateCheckResultCardProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
