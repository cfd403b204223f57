#pragma once

// Pieces that the saved-search editor and the rule editor share: the page
// frame, the error box, the name and match blocks, a list block with its add
// button, the Save/Cancel block, and the list edits their rows report.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/filter.h"
#include "ui/engine/node.h"
#include "ui/engine/signal.h"

namespace tessarin::components::editor {

ui::Node page(std::string title, ui::Node body);
ui::Node loading();
ui::Node error_box(std::string text);
ui::Node name_block(std::string placeholder, std::string value,
                    std::function<void(std::string)> on_input);
ui::Node match_block(const std::string& match_type, std::function<void(std::string)> on_choose);
ui::Node list_block(std::string label, std::vector<ui::Node> rows, std::string add_label,
                    std::function<void()> on_add);
ui::Node save_block(bool saving, std::function<void()> on_save, ui::Node cancel_link);
inline constexpr const char* kCancelClasses =
    "px-4 py-2 text-sm text-gray-600 hover:bg-gray-100 rounded-lg transition-colors";

// The checks both editors make first: a name, and a value for every
// condition that is not a yes/no one (a value of spaces is a value).
std::optional<std::string> check_name_and_conditions(
    const std::string& trimmed_name, const std::vector<models::FilterCondition>& conditions);

// A row reported a change: entry i is replaced, unless the list has shrunk
// since the row was drawn.
template <class T>
void replace_at(const ui::Signal<std::vector<T>>& list, std::size_t i, T item) {
    if (i >= list.peek().size()) return;
    list.update([&](std::vector<T>& v) { v[i] = std::move(item); });
}

// The last entry always stays.
template <class T>
void remove_at(const ui::Signal<std::vector<T>>& list, std::size_t i) {
    if (list.peek().size() <= 1 || i >= list.peek().size()) return;
    list.update([&](std::vector<T>& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(i)); });
}

}  // namespace tessarin::components::editor
