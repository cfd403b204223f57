#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"

namespace tessarin::components {

struct FilterViewPageProps {
    std::string account_id;
    std::string filter_id;  // as in the location; the page reads the number

    bool operator==(const FilterViewPageProps&) const = default;
};

// The results of one saved search.
class FilterViewPage : public ui::Component<FilterViewPageProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
