#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/email.h"
#include "ui/engine/component.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

// A column drag in progress: which column, where the pointer and the
// column's width were when it started.
struct ColumnResize {
    std::string column;
    double start_x = 0;
    double start_width = 0;
    bool operator==(const ColumnResize&) const = default;
};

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

struct ColResizeHandleProps {
    std::string column;
    ui::Signal<std::optional<ColumnResize>> column_resize;
    double width = 0;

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

// The text a message is sorted by locally for a sort column ("from", "to",
// "subject"; anything else is the date, unchanged).
std::string sort_text(const models::EmailSummary& email, std::string_view sort_key);

// A stable local sort of `rows` (indices into `emails`) by `sort_key`;
// bytes of the UTF-8 texts are compared.
void sort_rows(const std::vector<models::EmailSummary>& emails, std::vector<std::size_t>& rows,
               std::string_view sort_key, bool ascending);
void sort_emails(std::vector<models::EmailSummary>& emails, std::string_view sort_key,
                 bool ascending);

}  // namespace tessarin::components
