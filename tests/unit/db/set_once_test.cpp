// The data directory and the settings pool are process-wide and set once,
// so each test here runs its body in a child process of its own.

#include <gtest/gtest.h>

#include <barrier>
#include <fstream>
#include <thread>
#include <vector>

#include "db/data_dir.h"
#include "db/settings.h"
#include "db/settings_pool.h"
#include "log/panic.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::db {
namespace {

using testutil::run_in_child;
using testutil::TempDir;

// Reading the default "data" does not count as setting it, so the first set_data_dir still
// succeeds. The panic quotes the refused path, not the kept one, with its quotes and newline
// escaped.
TEST(DataDir, SecondSettingPanicsAndKeepsTheFirst) {
    run_in_child([] {
        EXPECT_EQ(data_dir(), "data");
        set_data_dir("/srv/mail");
        try {
            set_data_dir("/other \"dir\"\n");
            ADD_FAILURE() << "second setting accepted";
        } catch (const Panic& p) {
            EXPECT_STREQ(p.what(), R"(data dir already set: "/other \"dir\"\n")");
        }
        EXPECT_EQ(data_dir(), "/srv/mail");
    });
}

TEST(SettingsPool, FailedFirstOpeningIsRetriedByTheNextCaller) {
    TempDir tmp;
    // A regular file in the place of a parent directory makes the opening fail until it is
    // removed.
    std::ofstream(tmp.str("blocker")) << "a file where the directory should be";
    run_in_child([&] {
        set_data_dir(tmp.str("blocker/data"));
        try {
            get_settings_pool();
            ADD_FAILURE() << "opening succeeded";
        } catch (const Panic& p) {
            EXPECT_TRUE(std::string(p.what()).starts_with("Failed to create data directory: "))
                << p.what();
        }
        // The operations report the same failure through the same opening.
        EXPECT_THROW(get_app_setting("k"), Panic);

        // With the blocker gone the same data directory can be created, so this write succeeds
        // only if the earlier failures were not remembered.
        std::filesystem::remove(tmp.str("blocker"));
        ASSERT_TRUE(set_app_setting("k", "v"));
        auto got = get_app_setting("k");
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, "v");
        EXPECT_TRUE(std::filesystem::exists(tmp.str("blocker/data/settings.db")));
    });
}

TEST(SettingsPool, ConcurrentFirstCallersShareOneOpening) {
    TempDir tmp;
    run_in_child([&] {
        set_data_dir(tmp.str());
        constexpr int kCallers = 8;
        // The barrier holds all eight threads until the last has arrived, so that their first
        // calls overlap instead of running one after another.
        std::barrier start(kCallers);
        std::vector<Pool*> seen(kCallers);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes its own element, so the vector needs no lock; the joins below
                // come before any reading.
                seen[i] = &get_settings_pool();
            });
        }
        for (auto& t : callers) t.join();
        for (Pool* p : seen) EXPECT_EQ(p, seen[0]);
        EXPECT_EQ(&get_settings_pool(), seen[0]);
        // Equal pointers alone would not show an extra connection made during the race; the pool's
        // size does.
        EXPECT_EQ(seen[0]->size(), 1u) << "only the one opening connected";
    });
}

}  // namespace
}  // namespace tessarin::db
