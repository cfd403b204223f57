// The element map against std::unordered_map, under inserts and erases that
// crowd the probe sequences and wrap around the table's end.
#include "ui/engine/detail/id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace tessarin::ui::detail {
namespace {

TEST(IdMap, AgreesWithAHashMapThroughGrowthAndErases) {
    IdMap<int> map;
    std::unordered_map<std::uint32_t, int*> ref;
    static int values[4096];
    std::mt19937 rng(7);
    for (int step = 0; step < 200000; ++step) {
        // Ids from a small range, so that most steps hit or free a used slot.
        const auto id = static_cast<std::uint32_t>(rng() % 3000 + 2);
        int* v = &values[rng() % 4096];
        if (rng() % 3 == 0) {
            map.erase(id);
            ref.erase(id);
        } else {
            map.insert(id, v);
            ref[id] = v;
        }
        if (step % 997 == 0) {
            for (std::uint32_t k = 2; k < 3002; ++k) {
                auto it = ref.find(k);
                ASSERT_EQ(map.find(k), it == ref.end() ? nullptr : it->second) << "id " << k;
            }
        }
    }
    EXPECT_EQ(map.size(), ref.size());
    for (std::uint32_t k = 2; k < 3002; ++k) map.erase(k);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(5), nullptr);
}

// A map built after another was destroyed on the thread: none
// of that one's entries may show through.
TEST(IdMap, AMapAfterADestroyedOneHoldsOnlyItsOwnEntries) {
    static int values[2];
    {
        IdMap<int> before;
        for (std::uint32_t id = 2; id < 20000; ++id) before.insert(id, &values[0]);
    }
    IdMap<int> map;
    EXPECT_EQ(map.find(7), nullptr);
    map.insert(7, &values[1]);
    for (std::uint32_t id = 2; id < 20000; ++id) {
        ASSERT_EQ(map.find(id), id == 7 ? &values[1] : nullptr) << "id " << id;
    }
    // And it grows past the size it started at.
    for (std::uint32_t id = 20000; id < 100000; ++id) map.insert(id, &values[1]);
    EXPECT_EQ(map.size(), 80001u);
    EXPECT_EQ(map.find(99999), &values[1]);
    EXPECT_EQ(map.find(8), nullptr);
}

}  // namespace
}  // namespace tessarin::ui::detail
