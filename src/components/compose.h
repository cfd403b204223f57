#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct ComposePageProps {
    std::optional<std::string> account_id;  // also the preselected sending account
    std::optional<std::string> reply_to;    // id of the message answered
    std::optional<std::string> forward_from;
    bool reply_all = false;

    bool operator==(const ComposePageProps&) const = default;
};

// Writing a new message, a reply, a reply to all or a forward.
class ComposePage : public ui::Component<ComposePageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
