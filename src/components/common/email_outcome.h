#pragma once

#include <cstdint>
#include <vector>

#include "models/email.h"

namespace tessarin::components {

// What the reading pane did to its message once the back end confirmed it,
// so that the list beside it can show the same without loading again.
struct EmailOutcome {
    enum class Kind {
        removed,  // deleted or moved to another folder
        flagged,  // `value` is the new flag
        read,     // `value` is the new read state
    };
    Kind kind = Kind::removed;
    std::int64_t email_id = 0;
    bool value = false;

    bool operator==(const EmailOutcome&) const = default;
};

// Applies `outcome` to the rows of a list: a removed message leaves it, a
// flag or read change lands on its row. Whether any row changed.
bool apply_outcome(std::vector<models::EmailSummary>& rows, const EmailOutcome& outcome);

}  // namespace tessarin::components
