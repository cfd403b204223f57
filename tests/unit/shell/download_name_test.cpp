/*
 * Checks that reserve_download_path picks a free name in a directory and creates the file there,
 * so that the name is taken from then on. The tests work on a real directory that SetUp empties
 * and TearDown removes. They cover the numbering of names already in use, the shortening of names
 * that are too long, and the error for a directory that is absent.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessarin::shell {
namespace {

namespace fs = std::filesystem;

class ReserveDownloadPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("shell-downloads-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "kept"; }

    fs::path dir_;
};

TEST_F(ReserveDownloadPathTest, TakesTheFirstFreeNameAndNeverAnExistingFile) {
    touch("a.txt");
    touch("a (1).txt");
    touch(".bashrc");
    touch("notes");
    touch("archive.tar.gz");
    // The target does not exist, so a check that follows links would report this name as free, and
    // opening it for writing would create the file "gone".
    fs::create_symlink(dir_ / "gone", dir_ / "dangling.txt");
    const std::pair<const char*, const char*> cases[] = {
        {"new.txt", "new.txt"},
        // The reservation itself counts: the same name again gets the next one.
        {"new.txt", "new (1).txt"},
        {"a.txt", "a (2).txt"},
        {".bashrc", ".bashrc (1)"},
        {"notes", "notes (1)"},
        {"archive.tar.gz", "archive (1).tar.gz"},
        {"dangling.txt", "dangling (1).txt"},
        // The counter adds no second space to a stem that ends in one.
        {"invoice.pdf .exe", "invoice.pdf .exe"},
        {"invoice.pdf .exe", "invoice.pdf (1).exe"},
    };
    // The rows share one directory and must run in this order, since each reservation leaves a
    // file that later rows meet.
    for (auto [name, expected] : cases) {
        auto got = reserve_download_path(dir_, name);
        // The streamed message is evaluated only when the assertion fails, so error() is not read
        // from a result that holds a path.
        ASSERT_TRUE(got.has_value()) << name << ": " << got.error();
        EXPECT_EQ(*got, dir_ / expected) << name;
        EXPECT_TRUE(fs::is_regular_file(*got)) << name;
    }
    // The four bytes are the "kept" that touch() wrote; a file truncated by a reservation would
    // have none.
    EXPECT_EQ(fs::file_size(dir_ / "a.txt"), 4u) << "an existing file is left alone";
    EXPECT_FALSE(fs::exists(dir_ / "gone")) << "a dangling link is not followed";
}

TEST_F(ReserveDownloadPathTest, ALongNameIsShortenedToWhatTheFileSystemTakes) {
    const std::string long_ascii = std::string(10000, 'a') + ".pdf";
    std::string two_byte;
    // These 254 characters take 508 bytes, so a limit counted in characters would leave the name
    // too long.
    for (int k = 0; k < 254; ++k) two_byte += "\xC3\xA9";
    for (const std::string& name : {long_ascii, two_byte + ".csv", long_ascii}) {
        auto got = reserve_download_path(dir_, name);
        ASSERT_TRUE(got.has_value()) << got.error();
        const std::string saved = got->filename().string();
        EXPECT_LE(saved.size(), kMaxFileNameBytes);
        EXPECT_EQ(saved.substr(saved.size() - 4), name.substr(name.size() - 4));
        EXPECT_TRUE(fs::is_regular_file(*got));
    }
    // The stem gives way to the extension and the counter: 251 + 4 bytes make 255, and for the
    // repeated name 247 + 8 bytes, with " (1).pdf", make 255 again.
    EXPECT_TRUE(fs::exists(dir_ / (std::string(251, 'a') + ".pdf")));
    EXPECT_TRUE(fs::exists(dir_ / (std::string(247, 'a') + " (1).pdf")));

    // The whole extension survives the cut.
    const struct {
        std::string name, saved;
    } compound[] = {
        {std::string(300, 'b') + ".tar.gz", std::string(248, 'b') + ".tar.gz"},
        {std::string(300, 'c') + ".tar.bz2", std::string(247, 'c') + ".tar.bz2"},
        {std::string(300, 'd') + ".v2.pdf", std::string(251, 'd') + ".pdf"},
    };
    for (const auto& c : compound) {
        auto got = reserve_download_path(dir_, c.name);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->filename().string(), c.saved);
    }
}

TEST_F(ReserveDownloadPathTest, ReportsADirectoryItCannotWriteTo) {
    auto got = reserve_download_path(dir_ / "missing", "a.txt");
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find("missing/a.txt"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace tessarin::shell
