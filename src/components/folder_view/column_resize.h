#pragma once

#include <optional>
#include <string>

#include "ui/engine/callback.h"
#include "ui/engine/component.h"

namespace tessarin::components {

// A column drag in progress: which column, where the pointer and the
// column's width were when it started.
struct ColumnResize {
    std::string column;
    double start_x = 0;
    double start_width = 0;
    bool operator==(const ColumnResize&) const = default;
};

struct ColResizeHandleProps {
    std::string column;
    double width = 0;
    ui::Callback<ColumnResize> on_start;  // a press starts a drag from here

    bool operator==(const ColResizeHandleProps&) const = default;
};

// The drag handle at a column's edge; the page follows the drag.
class ColResizeHandle : public ui::Component<ColResizeHandleProps> {
public:
    ui::Node render() const override;
};

inline constexpr double kMinColumnWidth = 50;
inline constexpr double kMaxColumnWidth = 500;

// The width of the dragged column with the pointer at `client_x`, within
// 50..500 px. The Date handle stands on its column's left edge, so dragging
// it to the right narrows the column.
double resized_width(const ColumnResize& drag, double client_x);

}  // namespace tessarin::components
