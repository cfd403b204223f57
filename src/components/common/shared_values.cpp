/*
 * Maps the stored split-pane text to a mode and counts running reads: a BackendWait adds one to
 * the shared pending count for its own lifetime.
 */
#include "components/common/shared_values.h"

namespace tessarin::components {

SplitMode split_mode_of(std::string_view stored) {
    if (stored == "off") return SplitMode::off;
    if (stored == "vertical") return SplitMode::vertical;
    return SplitMode::horizontal;
}

BackendWait::BackendWait(const std::optional<BackendReads>& reads) : reads_(reads) {
    if (reads_) reads_->pending.set(reads_->pending.peek() + 1);
}

BackendWait::~BackendWait() {
    if (reads_) reads_->pending.set(reads_->pending.peek() - 1);
}

}  // namespace tessarin::components
