// The instances' pool: objects built and destroyed in it, slots reused, and a
// constructor that throws giving its slot back.
#include "ui/engine/detail/pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin::ui::detail {
namespace {

int g_alive = 0;

struct Counted {
    explicit Counted(std::string t, bool fail = false) : text(std::move(t)) {
        if (fail) throw std::runtime_error("no");
        ++g_alive;
    }
    ~Counted() { --g_alive; }
    std::string text;
};

TEST(Pool, BuildsDestroysAndReusesSlotsAcrossChunksAndPools) {
    for (int round = 0; round < 2; ++round) {  // the second pool takes the first's chunks
        Pool<Counted, 8> pool;
        std::vector<Counted*> made;
        for (int i = 0; i < 30; ++i) made.push_back(pool.make("object " + std::to_string(i)));
        EXPECT_EQ(g_alive, 30);
        for (int i = 0; i < 30; ++i) EXPECT_EQ(made[i]->text, "object " + std::to_string(i));

        Counted* freed = made[13];
        pool.destroy(freed);
        EXPECT_EQ(g_alive, 29);
        EXPECT_THROW(pool.make("lost", true), std::runtime_error);
        Counted* again = pool.make("again");
        EXPECT_EQ(again, freed);
        EXPECT_EQ(again->text, "again");
        EXPECT_EQ(made[12]->text, "object 12");
        EXPECT_EQ(made[14]->text, "object 14");
        made[13] = again;
        for (Counted* c : made) pool.destroy(c);
        EXPECT_EQ(g_alive, 0);
    }
}

}  // namespace
}  // namespace tessarin::ui::detail
