#pragma once

#include <expected>
#include <string>
#include <variant>

#include "components/common/form.h"
#include "components/settings/settings_status.h"
#include "models/oauth_credentials.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/resource.h"
#include "ui/engine/signal.h"
#include "ui/engine/task.h"

namespace tessarin::components {

// The OAuth client credentials of Google and Microsoft: loaded once, shown
// with the providers' set-up steps, saved all four together. A failed load
// offers no Save, so stored credentials are never overwritten with empty
// fields that merely failed to load; it is tried again by itself.
class OAuthSettings : public ui::Component<> {
public:
    ui::Node render() const override;

private:
    using Credentials = models::OAuthCredentials;

    ui::Task<std::expected<Credentials, std::string>> read() const;
    ui::Task<void> save() const;

    Form<Credentials> form_;
    // The stored credentials, read once; the form holds them from then on.
    ui::Resource<Credentials> stored_ =
        use_resource([] { return std::monostate(); }, [this](std::monostate) { return read(); });

    // Made once, so that unchanged fields skip their render.
    ui::Callback<std::string> set_google_id_ = form_.edits(&Credentials::google_client_id);
    ui::Callback<std::string> set_google_secret_ = form_.edits(&Credentials::google_client_secret);
    ui::Callback<std::string> set_microsoft_id_ = form_.edits(&Credentials::microsoft_client_id);
    ui::Callback<std::string> set_microsoft_secret_ =
        form_.edits(&Credentials::microsoft_client_secret);
};

}  // namespace tessarin::components
