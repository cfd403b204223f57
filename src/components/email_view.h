#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct EmailViewPageProps {
    std::string account_id;
    std::string email_id;  // as in the location; the page reads the number

    bool operator==(const EmailViewPageProps&) const = default;
};

// One message on a page of its own.
class EmailViewPage : public ui::Component<EmailViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
