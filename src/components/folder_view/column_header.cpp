/*
 * Draws a column title as a span whose arrow follows the sort props. A click reads the props at
 * that moment, not those of an earlier render.
 */
#include "components/folder_view/column_header.h"

#include <fmt/format.h>

#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ColumnHeader::render() const {
    const auto& p = props();
    std::string text = p.title;
    if (p.sorted) text += p.ascending ? " ▲" : " ▼";
    // A title without a width variable takes the space the others leave; flex-shrink 0 keeps the
    // rest from being squeezed.
    return span({cls(fmt::format("{} cursor-pointer hover:text-gray-700 {}",
                                 p.width_var ? "truncate" : "flex-1 truncate",
                                 p.sorted ? "text-gray-700" : "")),
                 data("part", "column-header"),
                 style(p.width_var ? fmt::format("width: var(--{}); flex-shrink: 0;", *p.width_var)
                                   : std::string()),
                 on_click([this] { props().on_sort(props().column); })},
                std::move(text));
}

}  // namespace tessarin::components
