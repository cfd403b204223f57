#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/component.h"
#include "ui/signal.h"

namespace tessarin::components {

struct ColumnHeaderProps {
    std::string title;
    std::string column;
    ui::Signal<std::string> sort_key;
    ui::Signal<bool> sort_ascending;
    ui::Signal<std::uint32_t> sort_version;
    std::optional<std::string> width_var;  // CSS variable holding the width, without "--"

    bool operator==(const ColumnHeaderProps&) const = default;
};

// A sortable column title; a click sorts by it, a second click reverses.
class ColumnHeader : public ui::Component<ColumnHeaderProps> {
public:
    ui::Node render() const override;
};

}  // namespace tessarin::components
