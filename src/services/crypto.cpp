/*
 * Encrypts and decrypts stored passwords with AES-256-GCM and manages the phrase their key comes
 * from. Both directions call get_app_key, which takes the phrase from the environment or from a
 * key file in the data directory, created on first use. The result of encryption carries its own
 * nonce and tag, so decryption needs just that data and the same phrase. Failures come back as
 * error texts, except a broken random source or an empty phrase, which throw Panic.
 */
#include "services/crypto.h"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "db/data_dir.h"
#include "db/utf8.h"
#include "log/panic.h"
#include "text/base64.h"

namespace tessarin::services {

namespace {

// This is OpenSSL's default nonce length for GCM, so no call sets it. Changing it or the tag size
// would make stored data split in the wrong places.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeyPhraseRandomBytes = 32;
constexpr std::string_view kDecryptFailed = "decryption failed";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes the key when the call that derived it ends.
struct KeyGuard {
    AppKey& key;
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Closes the descriptor on each way out of a scope. Do not copy it, since both copies would close
// the same number.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reports the oldest queued error and clears the rest, so that they do not turn up as the cause of
// a later failure.
std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Throws instead of returning an error, so no caller can go on with a key phrase or nonce that is
// still all zeros.
void fill_random(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw Panic("random source failed: " + openssl_error());
    }
}

// The phrase in an existing file; none when the file does not exist. The
// file holds the key to every stored password, so it must be the user's own
// private regular file, reached without a symbolic link, in exactly the form
// written below; anything else is refused and left as it is.
std::expected<std::optional<std::string>, std::string> read_key_phrase(const std::string& path) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("key phrase file \"{}\" {}", path, why));
    };
    // O_NOFOLLOW makes a link at the last path component fail with ELOOP, and O_NONBLOCK keeps a
    // named pipe from hanging the open. The checks below use the open descriptor, so they apply to
    // the very file that is read, even if the path is changed meanwhile.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        if (errno == ELOOP) return refuse("is a symbolic link; it must be a regular file");
        return std::unexpected(
            fmt::format("cannot read key phrase file \"{}\": {}", path, errno_text(errno)));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        return std::unexpected(
            fmt::format("cannot read key phrase file \"{}\": {}", path, errno_text(errno)));
    }
    if (!S_ISREG(st.st_mode)) return refuse("is not a regular file");
    if (st.st_uid != ::geteuid()) return refuse("belongs to another user");
    // The mask covers the group and other bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        return refuse(
            fmt::format("may be read or changed by other users (mode {:04o}); only its "
                        "owner may have access (mode 0600)",
                        st.st_mode & 07777));
    }
    // Base64 of the random bytes and a line feed; one byte more shows that
    // the file is longer.
    constexpr std::size_t kWrittenSize = (kKeyPhraseRandomBytes + 2) / 3 * 4 + 1;
    std::string content;
    char buf[kWrittenSize + 1];
    // For 32 random bytes kWrittenSize is 34 / 3 * 4 + 1 = 45. A file of that size takes one more
    // read, which returns 0; a longer one ends the loop once 46 bytes or more are in, so a huge
    // file is never read whole.
    while (content.size() <= kWrittenSize) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(
                fmt::format("cannot read key phrase file \"{}\": {}", path, errno_text(errno)));
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    const std::string_view phrase = std::string_view(content).substr(0, kWrittenSize - 1);
    auto decoded = text::base64_decode(phrase);
    // The size test comes first, so back() is not called on empty content. Encoding the bytes
    // again must give the same text, which rules out any other spelling of them.
    const bool written_form = content.size() == kWrittenSize && content.back() == '\n' && decoded &&
                              decoded->size() == kKeyPhraseRandomBytes &&
                              text::base64_encode(*decoded) == phrase;
    if (decoded) OPENSSL_cleanse(decoded->data(), decoded->size());
    if (!written_form) {
        OPENSSL_cleanse(content.data(), content.size());
        return refuse(fmt::format(
            "is not in the form this program writes (Base64 of {} bytes and a line feed)",
            kKeyPhraseRandomBytes));
    }
    // phrase is a view into content, so it has to be copied before content is wiped.
    std::string result(phrase);
    OPENSSL_cleanse(content.data(), content.size());
    return std::optional<std::string>(std::move(result));
}

// write may take only part of the data, so the loop drops what was written and goes on; an
// interrupted call is repeated.
std::expected<void, std::string> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes a new phrase to a private temporary file and links it into place.
// link() never replaces an existing file, so a racer that lost finds the
// winner's phrase and nobody ever reads a half-written file. Returns false
// when another process got there first.
std::expected<bool, std::string> create_key_phrase(const std::string& dir,
                                                   const std::string& path) {
    if (auto made = db::create_private_dir(dir); !made) {
        return std::unexpected("cannot create data directory " + made.error());
    }
    std::array<std::uint8_t, kKeyPhraseRandomBytes> random{};
    fill_random(random);
    const std::string phrase = text::base64_encode(random);
    OPENSSL_cleanse(random.data(), random.size());

    std::array<std::uint8_t, 8> tag{};
    fill_random(tag);
    // The temporary file sits beside the final one because link() cannot cross file systems. The
    // process id and random tag keep processes that start together from choosing the same name.
    const std::string temp = fmt::format("{}.{}.{:02x}.tmp", path, ::getpid(), fmt::join(tag, ""));
    // Takes the error number as an argument because the unlink may overwrite errno.
    const auto failed = [&](std::string_view what, int err) {
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("cannot create key phrase file \"{}\": {}: {}", path,
                                           what, errno_text(err)));
    };
    {
        // O_EXCL refuses a name that already exists, a symbolic link included. The mode is given
        // at creation, so the file is at no moment open to other users.
        Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (file.fd < 0) {
            return std::unexpected(
                fmt::format("cannot create key phrase file \"{}\": {}", temp, errno_text(errno)));
        }
        // The umask may only have narrowed the mode; make it exactly 0600.
        if (::fchmod(file.fd, 0600) != 0) return failed("chmod", errno);
        if (auto ok = write_all(file.fd, phrase + "\n"); !ok) {
            ::unlink(temp.c_str());
            return std::unexpected(
                fmt::format("cannot create key phrase file \"{}\": {}", path, ok.error()));
        }
        // Flushed before the link, so that the final name does not appear on a file whose contents
        // could still be lost in a crash.
        if (::fsync(file.fd) != 0) return failed("fsync", errno);
    }
    if (::link(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) {
            ::unlink(temp.c_str());
            return false;
        }
        return failed("link", err);
    }
    ::unlink(temp.c_str());
    return true;
}

}  // namespace

// Repeats the phrase's bytes until the key is full: "abc" gives a, b, c, a, b, c and so on. An
// empty phrase would mean a division by zero in the index. Changing this mapping makes passwords
// already stored undecryptable.
AppKey key_from_phrase(std::string_view phrase) {
    if (phrase.empty()) throw Panic("empty key phrase");
    AppKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(phrase[i % phrase.size()]);
    }
    return key;
}

std::expected<std::string, std::string> installation_key_phrase(const std::string& dir) {
    const std::string path = dir + "/secret.key";
    // Two rounds suffice: the second read sees the file that beat our link.
    for (int round = 0; round < 2; ++round) {
        auto existing = read_key_phrase(path);
        // A refused or unreadable file ends the call and is not replaced, because a new phrase
        // could not decrypt the passwords stored under the old one.
        if (!existing) return std::unexpected(existing.error());
        if (*existing) return std::move(**existing);
        auto created = create_key_phrase(dir, path);
        if (!created) return std::unexpected(created.error());
        if (*created) {
            // The new phrase is read back from the file, so it passes the same checks as one found
            // there. If the file has vanished again, the loop moves on.
            auto written = read_key_phrase(path);
            if (!written) return std::unexpected(written.error());
            if (*written) return std::move(**written);
        }
    }
    return std::unexpected(fmt::format("key phrase file \"{}\" keeps disappearing", path));
}

std::expected<AppKey, std::string> get_app_key() {
    const char* env = std::getenv("TESSARIN_SECRET");
    // An unset, empty or non-UTF-8 variable falls through to the key file. Setting or removing the
    // variable changes the key, and data encrypted under the other phrase then fails to decrypt.
    if (env != nullptr && *env != '\0' && !db::utf8_error(env)) return key_from_phrase(env);
    auto phrase = installation_key_phrase(db::data_dir());
    if (!phrase) return std::unexpected("no key phrase available: " + phrase.error());
    AppKey key = key_from_phrase(*phrase);
    OPENSSL_cleanse(phrase->data(), phrase->size());
    return key;
}

std::expected<std::vector<std::uint8_t>, std::string> encrypt_password(std::string_view secret) {
    // Keeps the whole result within INT_MAX, since OpenSSL takes lengths as int and
    // decrypt_password refuses anything larger.
    if (secret.size() > static_cast<std::size_t>(INT_MAX) - kNonceSize - kTagSize) {
        return std::unexpected(std::string("secret too long to encrypt"));
    }
    auto key = get_app_key();
    if (!key) return std::unexpected(key.error());
    // Declared after key, so it is destroyed first and wipes the bytes while they still exist, on
    // the error returns too.
    KeyGuard wipe{*key};

    // The layout is nonce, ciphertext, tag. A secret of 5 bytes gives 12 + 5 + 16 = 33, with the
    // tag at offset 17; an empty one gives 28.
    std::vector<std::uint8_t> out(kNonceSize + secret.size() + kTagSize);
    const std::span<std::uint8_t> nonce(out.data(), kNonceSize);
    // GCM must not see the same nonce twice under one key, so each call draws a new one and stores
    // it in front for decryption.
    fill_random(nonce);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::unexpected(openssl_error());
    if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key->data(), nonce.data(), nullptr) !=
        1) {
        return std::unexpected(openssl_error());
    }
    int len = 0;
    // An empty secret skips this call and leaves len at 0.
    if (!secret.empty() && EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                                             reinterpret_cast<const unsigned char*>(secret.data()),
                                             static_cast<int>(secret.size())) != 1) {
        return std::unexpected(openssl_error());
    }
    int final_len = 0;
    // GCM adds no bytes here, but this call completes the tag, so it must come before the tag is
    // fetched.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &final_len) != 1) {
        return std::unexpected(openssl_error());
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + kNonceSize + secret.size()) != 1) {
        return std::unexpected(openssl_error());
    }
    return out;
}

std::expected<std::string, std::string> decrypt_password(std::span<const std::uint8_t> data) {
    // Up to 12 bytes are refused before the key is looked up. From 13 to 27 bytes the tag cannot
    // be complete, and the general failure below is returned; 28 bytes is an encrypted empty
    // password.
    if (data.size() <= kNonceSize) return std::unexpected(std::string("Encrypted data too short"));
    auto key = get_app_key();
    if (!key) return std::unexpected(key.error());
    KeyGuard wipe{*key};

    const auto fail = [] { return std::unexpected(std::string(kDecryptFailed)); };
    if (data.size() < kNonceSize + kTagSize || data.size() > static_cast<std::size_t>(INT_MAX)) {
        return fail();
    }
    const auto nonce = data.first(kNonceSize);
    // Relies on the size check above, without which the subtraction could wrap. For 33 bytes this
    // is the 5 at offset 12.
    const auto body = data.subspan(kNonceSize, data.size() - kNonceSize - kTagSize);
    const auto tag = data.last(kTagSize);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail();
    if (EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key->data(), nonce.data(), nullptr) !=
        1) {
        return fail();
    }
    std::string plain(body.size(), '\0');
    int len = 0;
    if (!body.empty() &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          body.data(), static_cast<int>(body.size())) != 1) {
        return fail();
    }
    // The tag is only read, but the control call takes a mutable pointer.
    std::array<std::uint8_t, kTagSize> expected_tag{};
    std::memcpy(expected_tag.data(), tag.data(), kTagSize);
    int final_len = 0;
    // The tag has to be set before the final call, which compares it and fails on a wrong key or
    // altered data. Until that succeeds the decrypted bytes are unverified, so they are wiped and
    // not returned.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            expected_tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                            &final_len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        ERR_clear_error();
        return fail();
    }
    // A password that decrypts correctly is still refused when it is not valid UTF-8, and here the
    // caller gets the UTF-8 error in place of the general one.
    if (auto bad = db::utf8_error(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(*bad);
    }
    return plain;
}

}  // namespace tessarin::services
