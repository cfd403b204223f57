// The key phrase file is believed only when it is the user's own private
// regular file in the form this program writes; otherwise it is refused
// with its name and left as it is.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "services/crypto.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::services {
namespace {

using testutil::TempDir;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The mode is set after writing because the umask would take bits away from the mode at creation;
// chmod is not affected by it.
void write_file(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

TEST(KeyPhraseFile, RefusesWhatItDidNotWriteAndNeverOverwritesIt) {
    // A genuine file, made by the program itself, as the source of good bytes.
    TempDir origin;
    auto genuine = installation_key_phrase(origin.str());
    ASSERT_TRUE(genuine) << genuine.error();
    const std::string good = *genuine + "\n";
    // 32 random bytes make 44 Base64 characters, and the line feed is the 45th byte.
    ASSERT_EQ(good.size(), 45u);

    // Each case builds one bad secret.key at the given path; error is a part of the expected
    // message, not the whole of it.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* error;
    };
    const Case cases[] = {
        {"a symbolic link to a good file",
         [&](const std::string& path) {
             // The target has good content and a good mode, so only the link itself can be the
             // reason for refusal.
             std::filesystem::create_symlink(origin.str("secret.key"), path);
         },
         "is a symbolic link"},
        {"a dangling symbolic link",
         [&](const std::string& path) {
             // Must be reported as a link and not taken for a missing file, which would lead to a
             // new key being created.
             std::filesystem::create_symlink(origin.str("missing"), path);
         },
         "is a symbolic link"},
        {"mode 0644", [&](const std::string& path) { write_file(path, good, 0644); },
         "(mode 0644)"},
        {"mode 0660", [&](const std::string& path) { write_file(path, good, 0660); },
         "(mode 0660)"},
        {"truncated",
         [&](const std::string& path) { write_file(path, good.substr(0, 30) + "\n", 0600); },
         "is not in the form"},
        {"without its line feed",
         [&](const std::string& path) { write_file(path, *genuine, 0600); }, "is not in the form"},
        {"with a second line",
         [&](const std::string& path) { write_file(path, good + "x\n", 0600); },
         "is not in the form"},
        {"binary",
         [&](const std::string& path) { write_file(path, std::string(44, '\xff') + "\n", 0600); },
         "is not in the form"},
        {"a directory", [&](const std::string& path) { std::filesystem::create_directory(path); },
         "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so that no case finds the file of the one before.
        TempDir tmp;
        const std::string path = tmp.str("secret.key");
        c.make(path);
        // is_regular_file follows links, so the first case records the content of the target. The
        // dangling link and the directory give an empty string, and the comparison below is
        // skipped for them.
        const std::string before =
            std::filesystem::is_regular_file(path) ? read_file(path) : std::string();
        auto phrase = installation_key_phrase(tmp.str());
        ASSERT_FALSE(phrase);
        EXPECT_NE(phrase.error().find(c.error), std::string::npos) << phrase.error();
        // The message must name the full path in quotes, so that the user can find the file.
        EXPECT_NE(phrase.error().find("\"" + path + "\""), std::string::npos) << phrase.error();
        if (!before.empty()) {
            EXPECT_EQ(read_file(path), before);
        }
        // The link cases point into origin, so this catches a write that went through the link.
        EXPECT_EQ(read_file(origin.str("secret.key")), good);
    }
}

TEST(KeyPhraseFile, RefusesAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    TempDir origin;
    auto genuine = installation_key_phrase(origin.str());
    ASSERT_TRUE(genuine);
    // Content and mode stay as the program wrote them, so the owner is the only difference. Root
    // can still read the file, which means the refusal must come from a check of the owner and not
    // from a failed open.
    ASSERT_EQ(::chown(origin.str("secret.key").c_str(), 65534, 65534), 0);
    auto phrase = installation_key_phrase(origin.str());
    ASSERT_FALSE(phrase);
    EXPECT_NE(phrase.error().find("belongs to another user"), std::string::npos);
}

TEST(KeyPhraseFile, ANewDataDirectoryIsPrivateWhateverTheUmask) {
    TempDir tmp;
    // With a umask of 0 nothing is taken away from the requested modes, so 0700 and 0600 below
    // must come from the program itself. The old value is put back before the first ASSERT can
    // leave the test.
    const mode_t saved = ::umask(0);
    auto phrase = installation_key_phrase(tmp.str("new/data"));
    ::umask(saved);
    ASSERT_TRUE(phrase) << phrase.error();
    struct stat st {};
    ASSERT_EQ(::stat(tmp.str("new/data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(tmp.str("new/data/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace tessarin::services
