// The data directory and the settings database hold account rows: others
// may not read them, whatever the umask.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/settings_pool.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::db {
namespace {

using testutil::TempDir;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateModes, AFreshDataDirectoryAndItsDatabaseWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempDir tmp;
        const mode_t saved = ::umask(mask);
        auto pool = init_settings_pool(tmp.str("parent/data"));
        ::umask(saved);
        EXPECT_EQ(mode_of(tmp.str("parent")), 0700u);
        EXPECT_EQ(mode_of(tmp.str("parent/data")), 0700u);
        EXPECT_EQ(mode_of(tmp.str("parent/data/settings.db")), 0600u);
    }
}

TEST(PrivateModes, AnExistingDatabaseIsNarrowedAndAnExistingDirectoryKept) {
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.str().c_str(), 0755), 0);
    auto first = init_settings_pool(tmp.str());
    first.reset();
    ASSERT_EQ(::chmod(tmp.str("settings.db").c_str(), 0644), 0);
    auto second = init_settings_pool(tmp.str());
    EXPECT_EQ(mode_of(tmp.str("settings.db")), 0600u);
    // The user chose that directory; its mode is theirs.
    EXPECT_EQ(mode_of(tmp.str()), 0755u);
}

}  // namespace
}  // namespace tessarin::db
