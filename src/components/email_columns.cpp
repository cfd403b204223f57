/*
 * Supplies the sortable titles, the drag handles and the local sorting of a message list. A click
 * on a title writes the shared sort signals, and a press on a handle stores the drag's starting
 * point in column_resize; the owner of these signals does the loading and resizing, with
 * resized_width turning a pointer position into a width. Sorting works on row indices with keys
 * made once per message, and sort_emails then applies that order to the messages themselves.
 */
#include "components/email_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "components/email_list_item.h"
#include "components/email_search.h"
#include "ui/engine/html.h"

namespace tessarin::components {

using namespace tessarin::ui;

Node ColumnHeader::render() const {
    const auto& p = props();
    const bool sorted = p.sort_key.get() == p.column;
    std::string text = p.title;
    if (sorted) text += p.sort_ascending.get() ? " ▲" : " ▼";
    return span({cls(fmt::format("{} cursor-pointer hover:text-gray-700 {}",
                                 p.width_var ? "truncate" : "flex-1 truncate",
                                 sorted ? "text-gray-700" : "")),
                 style(p.width_var ? fmt::format("width: var(--{}); flex-shrink: 0;", *p.width_var)
                                   : std::string()),
                 on_click([this] {
                     const auto& q = props();
                     if (q.sort_key.peek() != q.column) {
                         q.sort_key.set(q.column);
                         q.sort_ascending.set(true);
                     } else {
                         q.sort_ascending.set(!q.sort_ascending.peek());
                     }
                     // Raised last, when column and direction are already set, because the folder
                     // page reads both when this signal changes.
                     q.sort_version.set(q.sort_version.peek() + 1);
                 })},
                std::move(text));
}

Node ColResizeHandle::render() const {
    return div({cls("col-resize-handle"),
                on_mousedown(
                    [this](const Event& e) {
                        const auto& q = props();
                        q.column_resize.set(ColumnResize{q.column, e.client_x, q.width});
                    },
                    {.prevent_default = true, .stop_propagation = true})});
}

double resized_width(const ColumnResize& drag, double client_x) {
    const double dx = client_x - drag.start_x;
    // From a width of 100 and a move of 30 px to the right, "date" goes to 70 and another column
    // to 130.
    double w = drag.column == "date" ? drag.start_width - dx : drag.start_width + dx;
    // A pointer position the page could not tell (NaN) keeps the narrowest width.
    if (std::isnan(w) || w < kMinColumnWidth) w = kMinColumnWidth;
    if (w > kMaxColumnWidth) w = kMaxColumnWidth;
    return w;
}

std::string sort_text(const models::EmailSummary& email, std::string_view sort_key) {
    if (sort_key == "from") {
        return lower_text(sender_text(email));
    }
    if (sort_key == "to") {
        if (email.to.empty()) return {};
        const auto& first = email.to.front();
        return lower_text(first.name ? *first.name : first.address);
    }
    if (sort_key == "subject") return lower_text(email.subject);
    return email.date;
}

void sort_rows(const std::vector<models::EmailSummary>& emails, std::vector<std::size_t>& rows,
               std::string_view sort_key, bool ascending) {
    // Sized by emails, not rows, so that a row index finds its key directly; rows must therefore
    // hold valid indices into emails.
    std::vector<std::string> keys(emails.size());
    for (std::size_t r : rows) keys[r] = sort_text(emails[r], sort_key);
    // std::string compares as unsigned bytes, which is the UTF-8 byte order.
    if (ascending) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    } else {
        // The comparison is turned round instead of the result, so messages with equal keys keep
        // their incoming order in both directions.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    }
}

void sort_emails(std::vector<models::EmailSummary>& emails, std::string_view sort_key,
                 bool ascending) {
    std::vector<std::size_t> rows(emails.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    sort_rows(emails, rows, sort_key, ascending);
    std::vector<models::EmailSummary> sorted;
    sorted.reserve(emails.size());
    // rows holds each index exactly once, so no message is moved from twice.
    for (std::size_t r : rows) sorted.push_back(std::move(emails[r]));
    emails = std::move(sorted);
}

}  // namespace tessarin::components
