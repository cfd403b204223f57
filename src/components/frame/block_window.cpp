/*
 * Works out which blocks of a list of uneven heights need drawing at a scroll position, and how
 * much empty space stands for the rest. BlockHeights keeps a running sum and count of the measured
 * heights, and their mean fills in for blocks not yet measured. The free functions walk those
 * heights from the top, so each new measurement can shift the positions they return.
 */
#include "components/frame/block_window.h"

#include <algorithm>
#include <cmath>

namespace tessarin::components {

void BlockHeights::resize(std::size_t count) {
    for (std::size_t k = count; k < heights_.size(); ++k) {
        if (heights_[k] > 0) {
            measured_sum_ -= heights_[k];
            --measured_;
        }
    }
    heights_.resize(count, 0.0);
    // Repeated adding and subtracting of doubles can leave a tiny remainder, which would otherwise
    // leak into later means.
    if (measured_ == 0) measured_sum_ = 0;
}

bool BlockHeights::differs(std::size_t index, double height) const {
    if (index >= heights_.size() || !std::isfinite(height) || height < 0) return false;
    const double known = heights_[index];
    // An unmeasured block differs even at height 0; with 100 known, 100.4 is ignored and 100.5 is
    // taken.
    return !(known > 0 && std::abs(known - height) < 0.5);
}

bool BlockHeights::set(std::size_t index, double height) {
    if (!differs(index, height)) return false;
    double& known = heights_[index];
    if (known > 0) {
        measured_sum_ -= known;
        --measured_;
    }
    // An empty block still counts as measured: it is kept apart from "not
    // yet" by a height just above zero.
    known = std::max(height, 1e-6);
    measured_sum_ += known;
    ++measured_;
    return true;
}

double BlockHeights::estimate() const {
    return measured_ > 0 ? measured_sum_ / static_cast<double>(measured_) : fallback_;
}

double BlockHeights::at(std::size_t index) const {
    const double known = heights_.at(index);
    return known > 0 ? known : estimate();
}

double BlockHeights::top_of(std::size_t index) const {
    const double guess = estimate();
    double y = 0;
    const std::size_t end = std::min(index, heights_.size());
    for (std::size_t k = 0; k < end; ++k) y += heights_[k] > 0 ? heights_[k] : guess;
    return y;
}

BlockPosition block_at(const BlockHeights& heights, double y) {
    const std::size_t count = heights.size();
    if (count == 0) return {};
    if (!std::isfinite(y) || y < 0) y = 0;
    double top = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double h = heights.at(k);
        // A `y` exactly on a border belongs to the lower block; past the end, `within` can exceed
        // the last block's height.
        if (y < top + h || k + 1 == count) return {k, y - top};
        top += h;
    }
    return {};
}

BlockRange visible_blocks(const BlockHeights& heights, double scroll_top, double viewport,
                          double overscan) {
    const std::size_t count = heights.size();
    if (count == 0) return {};
    if (!std::isfinite(scroll_top) || scroll_top < 0) scroll_top = 0;
    if (!std::isfinite(viewport) || viewport < 0) viewport = 0;
    if (!std::isfinite(overscan) || overscan < 0) overscan = 0;
    const double total = heights.top_of(count);
    scroll_top = std::min(scroll_top, std::max(0.0, total - viewport));
    const double from = scroll_top - overscan;
    const double to = scroll_top + viewport + overscan;

    // Four blocks of 100 with scroll 150, viewport 100 and overscan 20 span 130 to 270: blocks [1,
    // 3), with 100 above and 100 below.
    BlockRange range{count, count, 0, 0};
    double y = 0;
    std::size_t k = 0;
    for (; k < count; ++k) {
        const double h = heights.at(k);
        if (y + h > from) break;
        y += h;
    }
    if (k == count) {
        // Nothing reaches the range (no viewport, no overscan, at the end):
        // the last block still stands there.
        --k;
        y = std::max(0.0, y - heights.at(k));
    }
    range.first = k;
    range.above = y;
    for (; k < count; ++k) {
        // The second condition keeps at least one block in the range even when it spans no height.
        if (y >= to && k > range.first) break;
        y += heights.at(k);
    }
    range.end = k;
    range.below = std::max(0.0, total - y);
    return range;
}

}  // namespace tessarin::components
