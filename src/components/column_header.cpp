/*
 * Draws a clickable column title and turns clicks into changes of the sort signals in its props;
 * it orders no rows itself.
 */
#include "components/column_header.h"

#include <fmt/format.h>

#include "ui/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ColumnHeader::render() const {
    const auto& p = props();
    const bool sorted = p.sort_key.get() == p.column;
    std::string text = p.title;
    if (sorted) text += p.sort_ascending.get() ? " ▲" : " ▼";
    // A width_var of "w" gives "width: var(--w); flex-shrink: 0;"; without one the title flexes to
    // fill the free space.
    return span({cls(fmt::format("{} cursor-pointer hover:text-gray-700 {}",
                                 p.width_var ? "truncate" : "flex-1 truncate",
                                 sorted ? "text-gray-700" : "")),
                 style(p.width_var ? fmt::format("width: var(--{}); flex-shrink: 0;", *p.width_var)
                                   : std::string()),
                 on_click([this] {
                     // Another column starts ascending; a click on the current one only flips the
                     // direction.
                     const auto& q = props();
                     if (q.sort_key.peek() != q.column) {
                         q.sort_key.set(q.column);
                         q.sort_ascending.set(true);
                     } else {
                         q.sort_ascending.set(!q.sort_ascending.peek());
                     }
                     // Raised last, once key and direction are both set, so a reader of the new
                     // version finds them matching.
                     q.sort_version.set(q.sort_version.peek() + 1);
                 })},
                std::move(text));
}

}  // namespace tessarin::components
