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

TEST(DownloadFileName, KeepsOnlyTheLastPathPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/photo.jpg", "photo.jpg"},
        {"dir/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"a/..", "download"},
        {".hidden", ".hidden"},
        // Only '/' separates paths here: these are ordinary names.
        {R"(it's a \ name.txt)", R"(it's a \ name.txt)"},
        {"C:\\Users\\x.txt", "C:\\Users\\x.txt"},
        // Direction controls would show another extension than the real one.
        {"report\u202efdp.exe", "reportfdp.exe"},
        {"a\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069.txt", "a.txt"},
        {"\u202e", "download"},
        // Neighbours of the controls stay.
        {"a\u200d\u2029\u206a\u2065.txt", "a\u200d\u2029\u206a\u2065.txt"},
    };
    for (auto [suggested, expected] : cases) {
        EXPECT_EQ(download_file_name(suggested), expected) << '"' << suggested << '"';
    }
}

TEST(AttachmentFileName, KeepsTheNameExceptPathsHiddenNamesAndControls) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},
        {R"(it's a \ name.txt)", R"(it's a \ name.txt)"},
        {R"(q?*<>|":.txt)", R"(q?*<>|":.txt)"},
        {"trail ", "trail "},
        {"../../etc/passwd", "passwd"},
        {"dir/.bashrc", "bashrc"},
        {"...", "download"},
        {"dir/", "download"},
        {"", "download"},
        {"two\r\nlines\t.txt", "two__lines_.txt"},
        {"esc\x1b[31m\x7f.txt", "esc_[31m_.txt"},
        {"\xc3\xbcn\xc3\xaf.txt", "\xc3\xbcn\xc3\xaf.txt"},
        {"report\u202efdp.exe", "reportfdp.exe"},
        {"\u202e.bashrc", "bashrc"},
        {"x\u2067\u2069/\u2066..profile", "profile"},
    };
    for (auto [name, expected] : cases) {
        EXPECT_EQ(attachment_file_name(name), expected) << '"' << name << '"';
    }
}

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
    };
    for (auto [name, expected] : cases) {
        auto got = reserve_download_path(dir_, name);
        ASSERT_TRUE(got.has_value()) << name << ": " << got.error();
        EXPECT_EQ(*got, dir_ / expected) << name;
        EXPECT_TRUE(fs::is_regular_file(*got)) << name;
    }
    EXPECT_EQ(fs::file_size(dir_ / "a.txt"), 4u) << "an existing file is left alone";
    EXPECT_FALSE(fs::exists(dir_ / "gone")) << "a dangling link is not followed";
}

TEST(FitFileName, CutsTheStemAtACharacterBoundaryAndKeepsTheTail) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    struct Case {
        std::string stem, tail;
        std::size_t limit;
        std::string fitted;
    };
    const std::vector<Case> cases = {
        {"report", ".pdf", 10, "report.pdf"},
        {"reports", ".pdf", 10, "report.pdf"},
        {e + e + e, ".txt", 9, e + e + ".txt"},
        // Never half a character: one byte of room for a two-byte one.
        {e + e + e, ".txt", 7, e + ".txt"},
        {"abcdef", " (1).txt", 10, "ab (1).txt"},
        // A tail that leaves no room for the stem goes with the rest.
        {e, ".abcdefgh", 9, e + ".abcdef"},
        {"ab", ".verylongextension", 8, "ab.veryl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_file_name(c.stem, c.tail, c.limit), c.fitted) << c.stem << c.tail;
    }
}

TEST_F(ReserveDownloadPathTest, ALongNameIsShortenedToWhatTheFileSystemTakes) {
    const std::string long_ascii = std::string(10000, 'a') + ".pdf";
    std::string two_byte;
    for (int k = 0; k < 254; ++k) two_byte += "\xC3\xA9";
    for (const std::string& name : {long_ascii, two_byte + ".csv", long_ascii}) {
        auto got = reserve_download_path(dir_, name);
        ASSERT_TRUE(got.has_value()) << got.error();
        const std::string saved = got->filename().string();
        EXPECT_LE(saved.size(), kMaxFileNameBytes);
        EXPECT_EQ(saved.substr(saved.size() - 4), name.substr(name.size() - 4));
        EXPECT_TRUE(fs::is_regular_file(*got));
    }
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

TEST(ExtensionStart, TakesTheLastPartAndAShortOneOfLettersBeforeIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", ".pdf"},
        {"archive.tar.gz", ".tar.gz"},
        {"a.b.tar.xz", ".tar.xz"},
        {"photo.2024.jpg", ".jpg"},
        {"notes", ""},
        {".bashrc", ""},
        {".tar.gz", ".gz"},
        {"x.longword.gz", ".gz"},
        {"a.tar.longext", ".longext"},
        {"end.", "."},
    };
    for (auto [name, ext] : cases) {
        const std::string n = name;
        EXPECT_EQ(n.substr(extension_start(n)), ext) << name;
    }
}

TEST_F(ReserveDownloadPathTest, ReportsADirectoryItCannotWriteTo) {
    auto got = reserve_download_path(dir_ / "missing", "a.txt");
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find("missing/a.txt"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace tessarin::shell
