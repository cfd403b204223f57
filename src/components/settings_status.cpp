#include "components/settings_status.h"

#include "ui/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node settings_status_box(const std::optional<SettingsStatus>& status) {
    if (!status) return none();
    return div({cls(status->success ? "mb-4 px-4 py-2 text-sm text-green-700 bg-green-50 rounded"
                                    : "mb-4 px-4 py-2 text-sm text-red-700 bg-red-50 rounded")},
               status->text);
}

}  // namespace tessarin::components
