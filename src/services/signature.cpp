/*
 * Decides whether a downloaded build carries a valid Ed25519 signature for its tag, version, asset
 * name and bytes. verify_release_signature() checks the key, brings the signature to 64 raw bytes,
 * rebuilds the signed text with release_signed_text() and has OpenSSL check the one against the
 * other. The build's bytes enter that text only as their SHA-256. The signer must produce the same
 * text byte for byte, so a change to its layout makes existing signatures fail.
 */
#include "services/signature.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "services/release.h"
#include "text/base64.h"

namespace tessarin::services {

namespace {

// The result is a view into `s`, so the text behind it must outlive the result. Text of white
// space alone gives an empty view.
std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    auto begin = s.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

constexpr std::string_view kBadKey =
    "updates.public_key is not the Base64 of a 32-byte Ed25519 key; nothing installed";

// A field of the signed text must not be able to end its line early.
bool writable_field(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::expected<std::string, std::string> sha256_hex(std::span<const std::uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
        return std::unexpected("signature check could not start");
    }
    std::string out;
    out.reserve(len * 2);
    // Two digits per byte keep leading zeros: 0x0a becomes "0a", so the 32-byte digest gives 64
    // characters.
    for (unsigned int k = 0; k < len; ++k) out += fmt::format("{:02x}", digest[k]);
    return out;
}

}  // namespace

std::expected<void, std::string> check_public_key(std::string_view public_key) {
    std::string_view key_text = trim_ascii(public_key);
    if (key_text.empty()) {
        return std::unexpected(
            "no update signing key configured (updates.public_key); nothing installed");
    }
    auto key = text::base64_decode(key_text);
    // Decoding alone is not enough: valid Base64 of another length, such as a 64-byte value, is
    // refused here too.
    if (!key || key->size() != 32) return std::unexpected(std::string(kBadKey));
    return {};
}

std::expected<std::string, std::string> release_signed_text(std::string_view tag,
                                                            std::string_view version,
                                                            std::string_view asset_name,
                                                            std::span<const std::uint8_t> data) {
    if (!writable_field(tag) || !writable_field(asset_name)) {
        return std::unexpected(
            "release tag or asset name is empty or holds control characters; nothing installed");
    }
    // A version reads as one only with printable characters, so the check
    // also keeps the field on its line.
    if (!parse_version(version)) {
        return std::unexpected(fmt::format(
            "release {}: the build's version does not read as a version; nothing installed", tag));
    }
    auto digest = sha256_hex(data);
    if (!digest) return std::unexpected(digest.error());
    return fmt::format("tessarin-release-signature-v2\ntag={}\nversion={}\nasset={}\nsha256={}\n",
                       tag, version, asset_name, *digest);
}

std::expected<void, std::string> verify_release_signature(
    std::string_view public_key, std::string_view tag, std::string_view version,
    std::string_view asset_name, std::span<const std::uint8_t> data, std::string_view signature) {
    if (auto usable = check_public_key(public_key); !usable) return usable;
    // check_public_key() gives only a verdict, so the text is decoded again; its success is why
    // `key` is used below without a test.
    auto key = text::base64_decode(trim_ascii(public_key));

    std::vector<std::uint8_t> sig;
    // Raw bytes are tried first and untrimmed, because a raw signature may begin or end with a
    // byte that looks like white space. Base64 of 64 bytes takes 88 characters with padding, so
    // the two forms cannot be confused.
    if (signature.size() == 64) {
        sig.assign(signature.begin(), signature.end());
    } else if (auto decoded = text::base64_decode(trim_ascii(signature));
               decoded && decoded->size() == 64) {
        sig = std::move(*decoded);
    } else {
        return std::unexpected(
            fmt::format("malformed signature {}.sig: not 64 bytes or their Base64", asset_name));
    }
    auto message = release_signed_text(tag, version, asset_name, data);
    if (!message) return std::unexpected(message.error());

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()),
        &EVP_PKEY_free);
    if (!pkey) return std::unexpected(std::string(kBadKey));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects a null type for it
    // and the whole message in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return std::unexpected("signature check could not start");
    }
    // Only 1 means a match. A mismatch gives 0 and other errors may give a negative value, so a
    // plain truth test would accept some failures.
    if (EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                         reinterpret_cast<const unsigned char*>(message->data()),
                         message->size()) != 1) {
        const std::string release =
            version == tag ? std::string(tag) : fmt::format("{} ({})", tag, version);
        return std::unexpected(
            fmt::format("signature check failed: {} is not signed by the configured key for "
                        "release {}",
                        asset_name, release));
    }
    return {};
}

}  // namespace tessarin::services
