#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "components/common/windowed_rows.h"
#include "models/email.h"
#include "ui/engine/element_ref.h"
#include "ui/engine/selector.h"
#include "ui/engine/signal.h"

namespace tessarin::components {

// Where a key moves the selection among `count` shown rows, from the
// selected row's position `at` (none: nothing selected, or the selected row
// is not shown): ArrowDown and ArrowUp one row, staying at the ends, and to
// the first row without a position; Home to the first row, End to the last.
// None for any other key or without rows.
std::optional<std::size_t> row_after_key(std::string_view key, std::optional<std::size_t> at,
                                         std::size_t count);

// The mounted elements of message rows by message id, so that a selection
// made with the keys can scroll its row into view. A row that the same
// flush brings into the document (a windowed list moved to it, a list just
// replaced) is scrolled to once its element is mounted. A shared handle,
// compared by identity, so it can go into the rows' props.
class RowElements {
public:
    void mounted(std::int64_t id, const ui::ElementRef& element) const;
    void gone(std::int64_t id) const { state_->elements.erase(id); }
    void scroll_to(std::int64_t id) const;

    bool operator==(const RowElements&) const = default;

private:
    struct State {
        std::map<std::int64_t, ui::ElementRef> elements;
        std::optional<std::int64_t> pending;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The keyboard selection of a message list: the selected id, its selector
// for the rows, and the moves of the arrow, Home and End keys over the rows
// shown (`order`: indices into `emails`, in display order).
class RowSelection {
public:
    ui::Signal<std::optional<std::int64_t>> selected{std::nullopt};
    ui::Selector<std::int64_t> selector{selected};
    RowElements elements;

    // The shown position of the selected row.
    std::optional<std::size_t> position(const std::vector<models::EmailSummary>& emails,
                                        const std::vector<std::size_t>& order) const;
    // Selects shown row `index` and brings it into view: the window of a
    // long list first, then the row's element.
    void select(std::size_t index, const std::vector<models::EmailSummary>& emails,
                const std::vector<std::size_t>& order, const ListScroll& scroll) const;
    // Moves the selection for `key` (row_after_key); whether it moved.
    bool move(std::string_view key, const std::vector<models::EmailSummary>& emails,
              const std::vector<std::size_t>& order, const ListScroll& scroll) const;
};

}  // namespace tessarin::components
