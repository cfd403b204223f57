// Saving an attachment's bytes as a download, outside the web view.

#include "shell/download_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessarin::shell {
namespace {

namespace fs = std::filesystem;

class DownloadSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("shell-save-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Sorted because directory iteration has no defined order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(DownloadSaveTest, WritesTheExactBytesAndNeverOverwrites) {
    std::string blob(3 << 20, '\0');
    // The values repeat every 251 bytes, a length that shares no factor with power-of-two block
    // sizes, so a lost or swapped block would show in the comparison. They include zero bytes, at
    // which a write that treats the data as a C string would stop.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(dir_ / "a.bin") << "kept";

    auto first = save_download(dir_, "a.bin", bytes_of(blob));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir_ / "a (1).bin");
    EXPECT_EQ(read(*first), blob);
    // No bytes at all is still a valid download: it takes the next free name and leaves an empty
    // file.
    auto empty = save_download(dir_, "a.bin", {});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, dir_ / "a (2).bin");
    EXPECT_EQ(fs::file_size(*empty), 0u);
    EXPECT_EQ(read(dir_ / "a.bin"), "kept");
}

TEST_F(DownloadSaveTest, AFailedWriteLeavesNoFile) {
    // The file-size limit makes the write itself fail part of the way in.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops. The hard limit stays, because an unprivileged process could not
    // raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto got = save_download(dir_, "big.bin", bytes_of(std::string(100000, 'x')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler apply to the whole process, so both are put back before the result is
    // checked: a failing ASSERT leaves the test at once.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("cannot write " + (dir_ / "big.bin").string()), std::string::npos)
        << got.error();
    // The file was created before the write failed, so an empty directory shows that it was
    // removed again.
    EXPECT_TRUE(names().empty());
}

TEST_F(DownloadSaveTest, ADirectoryItCannotWriteToIsReported) {
    auto got = save_download(dir_ / "missing", "a.txt", bytes_of("x"));
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("cannot create " + (dir_ / "missing" / "a.txt").string()),
              std::string::npos)
        << got.error();
}

// The first four characters are valid and the bad one opens the next group, at offset 4 counted
// from zero. The call must fail as a whole instead of returning a path for the part before it.
TEST(SaveAttachment, BadBase64SavesNothing) {
    auto got = save_attachment("a.txt", "Zm9v!mFy");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid Base64: '!' at offset 4");
}

}  // namespace
}  // namespace tessarin::shell
