/*
 * Checks password encryption, key derivation, the installation key phrase file and the Base64
 * codec that the stored forms rest on. The encryption tests set TESSARIN_SECRET first, because
 * encrypt_password and decrypt_password take no key argument and depend on that variable, or on
 * the phrase file when it gives none. Values made under one phrase are then read back, damaged, or
 * read under another phrase. The file tests call installation_key_phrase on fresh temporary
 * directories and look at the mode, content and number of files it leaves.
 */
#include "services/crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "db/data_dir.h"
#include "text/base64.h"
#include "unit/db/temp_dir_child_sqlite.h"

namespace tessarin::services {
namespace {

using testutil::TempDir;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Sets TESSARIN_SECRET for one test and restores the previous state.
class SecretEnv {
public:
    // The old value is copied into a string before set() runs, because the pointer from getenv may
    // no longer be valid once setenv changes the variable.
    explicit SecretEnv(const char* value) {
        if (const char* old = std::getenv("TESSARIN_SECRET")) saved_ = old;
        set(value);
    }
    // Nested objects unwind in reverse order, so an inner one brings back the outer phrase and the
    // outer one brings back the state before the test.
    ~SecretEnv() { set(saved_ ? saved_->c_str() : nullptr); }
    static void set(const char* value) {
        if (value) {
            ::setenv("TESSARIN_SECRET", value, 1);
        } else {
            ::unsetenv("TESSARIN_SECRET");
        }
    }

private:
    // Empty optional means the variable was not set at all, which the destructor restores with
    // unsetenv; a variable set to "" is kept apart from that.
    std::optional<std::string> saved_;
};

TEST(Crypto, RoundTripWithFreshNonces) {
    SecretEnv env("correct horse battery staple");
    const std::string secrets[] = {"", "hunter2", "pässwörd ✓", std::string(5000, 'x')};
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret.size());
        auto a = encrypt_password(secret);
        auto b = encrypt_password(secret);
        ASSERT_TRUE(a && b);
        // Nonce of 12 bytes, ciphertext as long as the text, tag of 16 bytes: "" gives 28 bytes
        // and "hunter2" gives 35.
        EXPECT_EQ(a->size(), 12 + secret.size() + 16);
        // Equal texts under one key must still differ, since AES-GCM breaks down when a nonce is
        // used twice with the same key.
        EXPECT_NE(*a, *b);
        EXPECT_EQ(decrypt_password(*a).value_or("<failed>"), secret);
        EXPECT_EQ(decrypt_password(*b).value_or("<failed>"), secret);
    }
}

// Made by an independent AES-GCM implementation: key phrase "correct horse
// battery staple" (28 bytes, so the key repeats its first 4), nonce 00..0b,
// plaintext "s3cret pass ✓". Pins the key derivation and the byte layout
// that the mail back end shares.
TEST(Crypto, DecryptsAValueMadeElsewhere) {
    SecretEnv env("correct horse battery staple");
    // The 60 characters end in two padding signs, so they hold 43 bytes: 12 of nonce, 15 of
    // ciphertext (the check mark takes three bytes in UTF-8) and 16 of tag.
    auto stored =
        text::base64_decode("AAECAwQFBgcICQoLOKkUmX7SElXC2UAHSGKsBL8TNx8nuqIj/4kOP4mQeQ==");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(decrypt_password(*stored).value_or("<failed>"), "s3cret pass ✓");
}

// The key is filled to 32 bytes by repeating the phrase, so "abc" goes in ten times and is
// followed by "ab". A longer phrase loses its tail. Lengths count bytes, not characters. Changing
// this rule would make values that are already stored unreadable.
TEST(Crypto, KeyRepeatsOrCutsThePhrase) {
    const struct {
        std::string phrase;
        std::string key;
    } cases[] = {
        {"a", std::string(32, 'a')},
        {"abc", "abcabcabcabcabcabcabcabcabcabcab"},
        {"0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789ABCDEF"},
        {"0123456789abcdef0123456789ABCDEFtail", "0123456789abcdef0123456789ABCDEF"},
        // Cut inside the 17th two-byte character.
        {"ééééééééééééééééé", std::string("éééééééééééééééé")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        const AppKey key = key_from_phrase(c.phrase);
        EXPECT_EQ(std::string(key.begin(), key.end()), c.key);
    }
}

TEST(Crypto, DecryptRefusesShortDamagedAndForeignValues) {
    SecretEnv env("phrase one");
    auto good = encrypt_password("secret");
    ASSERT_TRUE(good);
    // Returns the error text, or a marked string with the plain text if decryption succeeded, so
    // that an unexpected success shows up in the failed comparison.
    const auto fails_with = [](const Bytes& value) {
        auto r = decrypt_password(value);
        return r ? "<decrypted: " + *r + ">" : r.error();
    };

    EXPECT_EQ(fails_with({}), "Encrypted data too short");
    // Twelve bytes are just the nonce and fail the length check; with a thirteenth byte the value
    // gets past that check and fails in decryption instead.
    EXPECT_EQ(fails_with(Bytes(good->begin(), good->begin() + 12)), "Encrypted data too short");
    EXPECT_EQ(fails_with(Bytes(good->begin(), good->begin() + 13)), "decryption failed");
    EXPECT_EQ(fails_with(Bytes(good->begin(), good->end() - 1)), "decryption failed");
    // The value has 12 + 6 + 16 = 34 bytes, so the loop damages nonce, ciphertext and tag in turn,
    // and each must be covered by the authentication.
    for (std::size_t i = 0; i < good->size(); ++i) {
        Bytes flipped = *good;
        flipped[i] ^= 0x04;
        EXPECT_EQ(fails_with(flipped), "decryption failed") << "bit flipped in byte " << i;
    }

    SecretEnv other("phrase two");
    EXPECT_EQ(fails_with(*good), "decryption failed");

    // Encrypted under "phrase two", which is still in force here. Encryption accepts any bytes,
    // while decryption checks the authenticated text for UTF-8: "ok" takes offsets 0 and 1, so the
    // bad byte is at 2.
    auto not_text = encrypt_password("ok\xff");
    ASSERT_TRUE(not_text);
    EXPECT_EQ(fails_with(*not_text), "invalid UTF-8 sequence at byte offset 2");
}

TEST(Crypto, WithoutTheVariableTheInstallationPhraseApplies) {
    TempDir tmp;
    // The static set() saves nothing and no line puts the data directory back, so this body relies
    // on running in a child process.
    testutil::run_in_child([&] {
        db::set_data_dir(tmp.str("data"));
        SecretEnv::set(nullptr);
        auto stored = encrypt_password("pw");
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_TRUE(std::filesystem::exists(tmp.str("data/secret.key")));

        // Empty or not UTF-8 counts as unset.
        for (const char* value : {"", "\xff\xfe"}) {
            SecretEnv::set(value);
            // Reading the earlier value proves that the phrase from the file is in use again, not
            // merely that some key was found.
            EXPECT_EQ(decrypt_password(*stored).value_or("<failed>"), "pw");
        }
        SecretEnv::set("some other phrase");
        EXPECT_FALSE(decrypt_password(*stored));
    });
}

TEST(KeyPhraseFile, CreatedOncePrivateAndReused) {
    TempDir tmp;
    const std::string dir = tmp.str("new/dir");
    const mode_t old_umask = ::umask(0);  // the mode must not depend on the umask
    auto first = installation_key_phrase(dir);
    ::umask(old_umask);
    // Checked only after the umask is back, because a failing ASSERT returns from the test at once
    // and would leave it at 0.
    ASSERT_TRUE(first) << first.error();

    struct stat st {};
    ASSERT_EQ(::stat((dir + "/secret.key").c_str(), &st), 0);
    // The mask 07777 drops the file type bits but keeps set-user-ID, set-group-ID and sticky, so
    // none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto random = text::base64_decode(*first);
    ASSERT_TRUE(random) << random.error();
    EXPECT_EQ(random->size(), 32u);

    EXPECT_EQ(installation_key_phrase(dir).value_or(""), *first);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
        << "no temporary file is left behind";
}

TEST(KeyPhraseFile, RacingFirstUsersEndWithOneKey) {
    TempDir tmp;
    constexpr int kUsers = 8;
    std::vector<std::string> seen(kUsers);
    std::vector<std::thread> users;
    for (int i = 0; i < kUsers; ++i) {
        // Each thread writes only its own element of a vector that no longer grows, so no lock is
        // needed; join() makes the results visible to the main thread.
        users.emplace_back(
            [&, i] { seen[i] = installation_key_phrase(tmp.str()).value_or("<error>"); });
    }
    for (auto& t : users) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    // Eight equal "<error>" strings would also form a set of size one, so success is checked
    // separately.
    EXPECT_NE(seen[0], "<error>");
}

TEST(KeyPhraseFile, EmptyFileIsAnErrorAndStaysUntouched) {
    TempDir tmp;
    // The temporary stream closes at the end of the statement, so the byte is on disk before
    // chmod. Mode 0600 leaves the content as the only reason for refusal.
    std::ofstream(tmp.str("secret.key")) << "\n";
    ::chmod(tmp.str("secret.key").c_str(), 0600);
    auto phrase = installation_key_phrase(tmp.str());
    ASSERT_FALSE(phrase);
    EXPECT_NE(phrase.error().find("is not in the form"), std::string::npos) << phrase.error();
    EXPECT_EQ(std::filesystem::file_size(tmp.str("secret.key")), 1u);
}

TEST(Base64, StandardFormRoundTrips) {
    // The last row covers both special characters: the bytes fb ff bf split into the six-bit
    // values 62, 63, 62, 63, which are "+/+/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, text] : cases) {
        SCOPED_TRACE(text);
        // The loop variable does not hide the namespace text, because only namespaces and types
        // are considered for a name before "::".
        EXPECT_EQ(text::base64_encode(bytes_of(plain)), text);
        auto back = text::base64_decode(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, bytes_of(plain));
    }
}

TEST(Base64, StrictReadingRefusesEverythingElse) {
    // "f" is 01100110, so its second character carries the bits 10 followed by four zeros, "g";
    // "h" ends in 0001 and is refused. The length is checked before the characters, which is why
    // nine characters with a line feed report the length.
    const std::pair<std::string, std::string> cases[] = {
        {"Zg", "not a multiple of 4"},  // padding left out
        {"Zm8", "not a multiple of 4"},
        {"Zh==", "unused bits"},  // "f" with stray low bits
        {"Zm9=", "unused bits"},
        {"Zg=A", "misplaced padding"},
        {"Z===", "misplaced padding"},
        {"====", "misplaced padding"},
        {"Zm9vYg==Zm9v", "misplaced padding"},
        {"Zm-v", "'-' at offset 2"},  // URL-safe alphabet
        {"Zm9v\nZm9v", "not a multiple of 4"},
        {"Zm 9", "byte 0x20 at offset 2"},
    };
    for (const auto& [text, error_part] : cases) {
        SCOPED_TRACE(text);
        auto r = text::base64_decode(text);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(error_part), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace tessarin::services
