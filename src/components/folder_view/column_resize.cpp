/*
 * Starts a column drag at a mouse press and turns later pointer positions into widths. The press
 * records the pointer's x and the column's width. Each new width is worked out from that start,
 * not from the last width, so skipped moves do no harm.
 */
#include "components/folder_view/column_resize.h"

#include <cmath>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ColResizeHandle::render() const {
    return div(
        {cls("col-resize-handle"), on_mousedown(
                                       [this](const Event& e) {
                                           const auto& q = props();
                                           q.on_start(ColumnResize{q.column, e.client_x, q.width});
                                       },
                                       {.prevent_default = true, .stop_propagation = true})});
}

double resized_width(const ColumnResize& drag, double client_x) {
    const double dx = client_x - drag.start_x;
    // A Date column 120 wide, pressed at x 400 with the pointer now at 370, has dx -30 and becomes
    // 150 wide.
    double w = drag.column == "date" ? drag.start_width - dx : drag.start_width + dx;
    // A pointer position the page could not tell (NaN) keeps the narrowest width.
    if (std::isnan(w) || w < kMinColumnWidth) w = kMinColumnWidth;
    if (w > kMaxColumnWidth) w = kMaxColumnWidth;
    return w;
}

}  // namespace tessarin::components
