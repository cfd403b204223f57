#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct RuleListPageProps {
    std::string account_id;

    bool operator==(const RuleListPageProps&) const = default;
};

// The mail rules of one account.
class RuleListPage : public ui::Component<RuleListPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
