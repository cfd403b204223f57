#pragma once

#include <cstddef>
#include <vector>

namespace tessarin::components {

// The heights of a list of blocks that differ in height and are known only
// once a block has been in the page (the sidebar's account sections, each
// with a folder tree of its own). A block not measured yet counts as the
// mean of those that were, or as `fallback` while none was: the total, and
// with it the scroll bar, stays close to the real one without laying out
// every block.
class BlockHeights {
public:
    explicit BlockHeights(double fallback) : fallback_(fallback) {}

    // Keeps the heights of the blocks that remain.
    void resize(std::size_t count);
    std::size_t size() const { return heights_.size(); }
    // Records a measured height; false when it is the one already known
    // (within half a pixel) or the block does not exist.
    bool set(std::size_t index, double height);
    // Whether set() would record it.
    bool differs(std::size_t index, double height) const;
    // The measured height, or the estimate.
    double at(std::size_t index) const;
    double estimate() const;
    // Where block `index` starts (the sum of the heights before it); `size()`
    // gives the total.
    double top_of(std::size_t index) const;

private:
    std::vector<double> heights_;  // 0: not measured
    double measured_sum_ = 0;
    std::size_t measured_ = 0;
    double fallback_;
};

// Blocks [first, end) and the heights that stand for the blocks above and
// below them.
struct BlockRange {
    std::size_t first = 0;
    std::size_t end = 0;
    double above = 0;
    double below = 0;
    bool operator==(const BlockRange&) const = default;
};

// The blocks that a container scrolled to `scroll_top` with a viewport of
// `viewport` pixels shows, with those within `overscan` pixels beyond each
// edge. A position that is not a number counts as the top; one past the end
// (the heights shrank since the container scrolled) counts as the end, so
// the last blocks are there rather than none.
BlockRange visible_blocks(const BlockHeights& heights, double scroll_top, double viewport,
                          double overscan);

// The block at `y` within the list (the last one for any `y` past the end),
// and how far into it `y` lies.
struct BlockPosition {
    std::size_t index = 0;
    double within = 0;
};
BlockPosition block_at(const BlockHeights& heights, double y);

}  // namespace tessarin::components
