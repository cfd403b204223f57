#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/common/busy_action.h"
#include "components/settings/settings_status.h"
#include "models/update.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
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

// The update settings, the manual check and the installation, the last
// two through the back end. A failed load offers no Save, so the stored
// settings are never overwritten with defaults that merely failed to load.
class UpdateSettingsSection : public ui::Component<> {
public:
    UpdateSettingsSection();
    void mounted() override;
    ui::Node render() const override;

private:
    ui::Task<void> load() const;
    ui::Task<void> save() const;
    ui::Task<void> check() const;
    ui::Task<void> install() const;

    ui::LoadState load_;
    ui::Signal<bool> enabled_{false};
    ui::Signal<bool> auto_apply_{false};
    ui::Signal<std::string> base_url_;
    ui::Signal<std::string> train_{std::string("release")};
    ui::Signal<std::string> token_;
    ui::Signal<std::string> check_interval_text_{std::string("24")};
    ui::Signal<std::optional<std::string>> last_checked_at_;
    BusyAction saving_;
    BusyAction checking_;
    BusyAction installing_;
    ui::Signal<std::optional<SettingsStatus>> status_;
    ui::Signal<std::optional<models::UpdateCheckResult>> check_result_;

    ui::Callback<std::string> set_base_url_;
    ui::Callback<std::string> set_token_;
    ui::Callback<std::string> set_interval_;
    ui::Callback<> on_install_;
};

}  // namespace tessarin::components
