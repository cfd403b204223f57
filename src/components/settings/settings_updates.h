#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "components/common/busy_action.h"
#include "components/common/form.h"
#include "components/settings/settings_status.h"
#include "models/update.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The repository the update task uses when none is configured; shown as
// the Repository URL placeholder.
inline constexpr std::string_view kDefaultUpdateRepository =
    "https://code.tessarin.org/tessarin/tessarin-desktop";

// The check interval as typed: a 32-bit signed decimal ("+7", "-3",
// "007"), else 24.
std::int32_t parse_check_interval(std::string_view text);

// The update settings as the section's form holds them: the check interval
// as typed.
struct UpdateSettingsValues {
    bool enabled = false;
    bool auto_apply = false;
    std::string base_url;
    std::string train = "release";
    std::string token;
    std::string check_interval = "24";
    std::optional<std::string> last_checked_at;

    bool operator==(const UpdateSettingsValues&) const = default;
};

// The update settings, the manual check and the installation, the last
// two through the back end. A failed load offers no Save, so the stored
// settings are never overwritten with defaults that merely failed to load;
// it is tried again by itself.
class UpdateSettingsSection : public ui::Component<> {
public:
    ui::Node render() const override;

private:
    ui::Task<std::expected<models::UpdateSettings, std::string>> read() const;
    ui::Task<void> save() const;
    ui::Task<void> check() const;
    ui::Task<void> install() const;

    using Values = UpdateSettingsValues;

    Form<Values> form_;
    // The stored settings, read once; the form holds them from then on.
    ui::Resource<models::UpdateSettings> stored_ =
        use_resource([] { return std::monostate(); }, [this](std::monostate) { return read(); });
    BusyAction checking_;
    BusyAction installing_;
    ui::Signal<std::optional<models::UpdateCheckResult>> check_result_;

    ui::Callback<std::string> set_base_url_ = form_.edits(&Values::base_url);
    ui::Callback<std::string> set_token_ = form_.edits(&Values::token);
    ui::Callback<std::string> set_interval_ = form_.edits(&Values::check_interval);
    ui::Callback<> on_install_ = [this] {
        if (installing_.begin()) spawn([this] { return install(); });
    };
};

}  // namespace tessarin::components
