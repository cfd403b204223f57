#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct FilterFormPageProps {
    std::string account_id;
    std::optional<std::int64_t> filter_id;  // none: a new saved search

    bool operator==(const FilterFormPageProps&) const = default;
};

// The saved-search editor.
class FilterFormPage : public ui::Component<FilterFormPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
