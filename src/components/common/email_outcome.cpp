/*
 * Brings an already loaded list into line with one outcome by editing its rows in place, and
 * reports whether any row really changed.
 */
#include "components/common/email_outcome.h"

#include <algorithm>

namespace tessarin::components {

bool apply_outcome(std::vector<models::EmailSummary>& rows, const EmailOutcome& outcome) {
    const std::int64_t id = outcome.email_id;
    if (outcome.kind == EmailOutcome::Kind::removed) {
        return std::erase_if(rows, [id](const models::EmailSummary& e) { return e.id == id; }) > 0;
    }
    bool changed = false;
    for (auto& row : rows) {
        if (row.id != id) continue;
        bool& field = outcome.kind == EmailOutcome::Kind::flagged ? row.is_flagged : row.is_read;
        // Comparing first means an outcome the row already shows does not count as a change. The
        // loop goes on after a match, so rows sharing an id are all updated.
        if (field != outcome.value) {
            field = outcome.value;
            changed = true;
        }
    }
    return changed;
}

}  // namespace tessarin::components
