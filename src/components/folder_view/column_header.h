#pragma once

#include <optional>
#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

struct ColumnHeaderProps {
    std::string title;
    std::string column;
    bool sorted = false;                   // the list is sorted by this column
    bool ascending = false;                // and ascending
    ui::Callback<std::string> on_sort;     // with the column, on every click
    std::optional<std::string> width_var;  // CSS variable holding the width, without "--"

    bool operator==(const ColumnHeaderProps&) const = default;
};

// A sortable column title; its page decides what a click does to the sort.
class ColumnHeader : public ui::Component<ColumnHeaderProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
