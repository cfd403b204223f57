#pragma once

// Pieces that the saved-search editor and the rule editor share: the page
// frame, the body drawn from the record's load, the error box, the name and
// match blocks, a list block with its add button, the Save/Cancel block, and
// the list edits their rows report.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/common/form.h"
#include "models/filter.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/load_state.h"
#include "ui/engine/node.h"

namespace tessarin::components::editor {

ui::Node page(std::string title, ui::Node body);
ui::Node loading();
// "Loading..." until the edited record is read (and after a while that the
// wait goes on), its error with `retry`, the notice that tries again, when
// it could not be (no form, so no Save can overwrite it with blanks), else
// the form. While the page waits `way_back` (its Cancel link) stays.
ui::Node body(const ui::LoadStatus& load, ui::Node retry, ui::Node way_back,
              const std::function<ui::Node()>& form);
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

// A row reported a change: the list with entry i replaced, or nothing when
// the list has shrunk since the row was drawn.
template <class T>
std::optional<std::vector<T>> replaced_at(const std::vector<T>& list, std::size_t i, T item) {
    if (i >= list.size()) return std::nullopt;
    std::vector<T> out = list;
    out[i] = std::move(item);
    return out;
}

// The list without entry i, or nothing: the last entry always stays.
template <class T>
std::optional<std::vector<T>> removed_at(const std::vector<T>& list, std::size_t i) {
    if (list.size() <= 1 || i >= list.size()) return std::nullopt;
    std::vector<T> out = list;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
}

// The callbacks a row reports its edits through, applied to the list field
// of its editor's form. An applied edit always wakes the list's readers.
template <class Record, class T>
ui::Callback<T> change_at(const Form<Record>& form, std::vector<T> Record::*list, std::size_t i) {
    return [&form, list, i](T item) {
        if (auto next = replaced_at(form.peek().*list, i, std::move(item))) {
            form.update([&](Record& r) { r.*list = std::move(*next); });
        }
    };
}

template <class Record, class T>
ui::Callback<> remove_at(const Form<Record>& form, std::vector<T> Record::*list, std::size_t i) {
    return [&form, list, i] {
        if (auto next = removed_at(form.peek().*list, i)) {
            form.update([&](Record& r) { r.*list = std::move(*next); });
        }
    };
}

// One `Row` per condition of the editor's list; a row can be removed while
// there is more than one.
template <class Row, class Record>
std::vector<ui::Node> condition_rows(const Form<Record>& form,
                                     std::vector<models::FilterCondition> Record::*list) {
    std::vector<ui::Node> rows;
    const auto& conditions = form.get().*list;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        rows.push_back(ui::component<Row>({.index = i,
                                           .condition = conditions[i],
                                           .on_change = change_at(form, list, i),
                                           .on_remove = remove_at(form, list, i),
                                           .can_remove = conditions.size() > 1}));
    }
    return rows;
}

}  // namespace tessarin::components::editor
