/*
 * Turns a message list, a search text and a sort into row indices in display order. Without a
 * search the indices simply count up; with one, the rows that match the parsed terms are kept and
 * then sorted by key. The reference returned leads into last_, so a later call can change what it
 * shows.
 */
#include "components/folder_view/displayed_rows.h"

#include <algorithm>
#include <numeric>

#include "components/folder_view/email_sort.h"

namespace tessarin::components {

const EmailRowOrder& DisplayedRows::rows(const EmailRowList& msgs, const std::string& search,
                                         const std::string& key, bool asc) {
    auto& c = last_;
    // Without a search text the sort plays no part: the loaded order stands, so a new sort column
    // still returns the rows kept.
    if (c.valid && c.messages == msgs && c.search == search &&
        (search.empty() || (c.sort_key == key && c.ascending == asc))) {
        return c.rows;
    }
    std::vector<std::size_t> rows;
    if (search.empty()) {
        rows.resize(msgs->size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
    } else {
        if (lowered_for_ != msgs) {
            lowered_.clear();
            lowered_.reserve(msgs->size());
            for (const auto& m : *msgs) lowered_.emplace_back(m);
            lowered_for_ = msgs;
        }
        const auto terms = parse_search_query(search);
        rows.reserve(terms.empty() ? msgs->size() : 0);
        for (std::size_t r = 0; r < msgs->size(); ++r) {
            if (matches_filters(lowered_[r], terms)) rows.push_back(r);
        }
        if (sort_keys_for_ != msgs || sort_keys_column_ != key) {
            sort_keys_.clear();
            sort_keys_.reserve(msgs->size());
            for (const auto& m : *msgs) sort_keys_.push_back(sort_text(m, key));
            sort_keys_for_ = msgs;
            sort_keys_column_ = key;
        }
        // std::string compares as unsigned bytes, which is the UTF-8 byte order.
        const auto& keys = sort_keys_;
        if (asc) {
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        } else {
            // Sorting with > instead of reversing the ascending result leaves messages with equal
            // keys in the order loaded.
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
        }
    }
    c.rows = std::make_shared<const std::vector<std::size_t>>(std::move(rows));
    c.messages = msgs;
    c.search = search;
    c.sort_key = key;
    c.ascending = asc;
    c.valid = true;
    return c.rows;
}

}  // namespace tessarin::components
