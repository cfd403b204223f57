#include "components/common/shared_values.h"

namespace tessarin::components {

BackendWait::BackendWait(const std::optional<BackendReads>& reads) : reads_(reads) {
    if (reads_) reads_->pending.set(reads_->pending.peek() + 1);
}

BackendWait::~BackendWait() {
    if (reads_) reads_->pending.set(reads_->pending.peek() - 1);
}

}  // namespace tessarin::components
