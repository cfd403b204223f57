#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct RuleFormPageProps {
    std::string account_id;
    std::optional<std::int64_t> rule_id;  // none: a new rule

    bool operator==(const RuleFormPageProps&) const = default;
};

// The rule editor.
class RuleFormPage : public ui::Component<RuleFormPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
