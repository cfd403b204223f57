#pragma once

#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct OAuthButtonProps {
    std::string provider;
    std::string label;  // after "Sign in with "
    ui::Callback<> onclick;

    bool operator==(const OAuthButtonProps&) const = default;
};

// "Sign in with ..." and the provider's mark.
class OAuthButton : public ui::Component<OAuthButtonProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
