#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "async/background.h"

namespace tessarin::async {
namespace {

// Free bytes the allocator keeps in its heaps, over every arena.
std::size_t kept_free() { return ::mallinfo2().fordblks; }

void fill_and_free(std::size_t bytes) {
    char* block = static_cast<char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', bytes);  // resident, as a received body is
    // Keeps the compiler from leaving the pair out.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

// What a forward does on a worker: a large answer is read and freed, then
// a somewhat smaller one (the base64 of an attachment) is built and freed.
// Both blocks must be gone from the process afterwards, not parked in the
// worker's heap.
TEST(LargeBlocks, FreedOnAWorkerTheyLeaveNoFreeSpaceBehind) {
    return_large_blocks_when_freed();
    std::size_t before = 0;
    std::size_t after = 0;
    std::thread worker([&] {
        fill_and_free(64 * 1024);  // the thread's own arena exists from here on
        before = kept_free();
        fill_and_free(20 * 1024 * 1024);
        fill_and_free(13 * 1024 * 1024);
        after = kept_free();
    });
    worker.join();
    EXPECT_LT(after, before + kLargeBlock) << "kept free: " << before << " -> " << after;
}

}  // namespace
}  // namespace tessarin::async
