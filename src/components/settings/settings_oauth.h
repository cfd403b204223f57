#pragma once

#include <functional>
#include <optional>
#include <string>

#include "components/common/form.h"
#include "components/settings/settings_status.h"
#include "models/oauth_credentials.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The OAuth client credentials of Google and Microsoft: loaded once, shown
// with the providers' set-up steps, saved all four together. A failed load
// offers no Save, so stored credentials are never overwritten with empty
// fields that merely failed to load.
class OAuthSettings : public ui::Component<> {
public:
    void mounted() override;
    ui::Node render() const override;

private:
    ui::Task<void> load() const;
    ui::Task<void> save() const;

    using Credentials = models::OAuthCredentials;

    Form<Credentials> form_;
    ui::LoadState load_;
    std::function<void()> retry_ = [this] {
        form_.clear_status();
        load_.restart();
        spawn([this] { return load(); });
    };

    // Made once, so that unchanged fields skip their render.
    ui::Callback<std::string> set_google_id_ = form_.edits(&Credentials::google_client_id);
    ui::Callback<std::string> set_google_secret_ = form_.edits(&Credentials::google_client_secret);
    ui::Callback<std::string> set_microsoft_id_ = form_.edits(&Credentials::microsoft_client_id);
    ui::Callback<std::string> set_microsoft_secret_ =
        form_.edits(&Credentials::microsoft_client_secret);
};

}  // namespace tessarin::components
