/*
 * Turns a key press into a newly selected message and brings its row into view. The move method
 * finds where the selected row stands, row_after_key computes the target, and select stores the id
 * before it scrolls first the list window and then the row's element. A row whose element is not
 * mounted yet is kept as the single pending id, which mounted serves later.
 */
#include "components/common/row_selection.h"

namespace tessarin::components {

std::optional<std::size_t> row_after_key(std::string_view key, std::optional<std::size_t> at,
                                         std::size_t count) {
    // Checked first, because count - 1 below would wrap around for an empty list.
    if (count == 0) return std::nullopt;
    if (key == "ArrowDown") return at ? std::min(*at + 1, count - 1) : 0;
    if (key == "ArrowUp") return at ? (*at == 0 ? 0 : *at - 1) : 0;
    if (key == "Home") return 0;
    if (key == "End") return count - 1;
    return std::nullopt;
}

void RowElements::mounted(std::int64_t id, const ui::ElementRef& element) const {
    state_->elements[id] = element;
    if (state_->pending == id) {
        state_->pending.reset();
        element.scroll_into_view();
    }
}

void RowElements::scroll_to(std::int64_t id) const {
    auto it = state_->elements.find(id);
    if (it == state_->elements.end()) {
        state_->pending = id;
        return;
    }
    // Drops an older request still waiting for its element, so that it cannot pull the view away
    // later.
    state_->pending.reset();
    it->second.scroll_into_view();
}

std::optional<std::size_t> RowSelection::position(const std::vector<models::EmailSummary>& emails,
                                                  const std::vector<std::size_t>& order) const {
    const auto sel = selected.peek();
    if (!sel) return std::nullopt;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (emails[order[k]].id == *sel) return k;
    }
    return std::nullopt;
}

void RowSelection::select(std::size_t index, const std::vector<models::EmailSummary>& emails,
                          const std::vector<std::size_t>& order, const ListScroll& scroll) const {
    // The index counts shown rows: with order {4, 2}, index 1 selects emails[2] and index 2 is
    // ignored.
    if (index >= order.size()) return;
    const std::int64_t id = emails[order[index]].id;
    selected.set(id);
    scroll.reveal(index, order.size());
    elements.scroll_to(id);
}

bool RowSelection::move(std::string_view key, const std::vector<models::EmailSummary>& emails,
                        const std::vector<std::size_t>& order, const ListScroll& scroll) const {
    const auto to = row_after_key(key, position(emails, order), order.size());
    if (!to) return false;
    select(*to, emails, order, scroll);
    return true;
}

}  // namespace tessarin::components
