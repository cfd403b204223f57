#include "services/signature.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "text/base64.h"

namespace tessarin::services {

namespace {

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    auto begin = s.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

constexpr std::string_view kBadKey =
    "updates.public_key is not the Base64 of a 32-byte Ed25519 key; nothing installed";

}  // namespace

std::expected<void, std::string> check_public_key(std::string_view public_key) {
    std::string_view key_text = trim_ascii(public_key);
    if (key_text.empty()) {
        return std::unexpected(
            "no update signing key configured (updates.public_key); nothing installed");
    }
    auto key = text::base64_decode(key_text);
    if (!key || key->size() != 32) return std::unexpected(std::string(kBadKey));
    return {};
}

std::expected<void, std::string> verify_signature(std::string_view public_key,
                                                  std::span<const std::uint8_t> data,
                                                  std::string_view signature,
                                                  std::string_view asset_name) {
    if (auto usable = check_public_key(public_key); !usable) return usable;
    auto key = text::base64_decode(trim_ascii(public_key));

    std::vector<std::uint8_t> sig;
    if (signature.size() == 64) {
        sig.assign(signature.begin(), signature.end());
    } else if (auto decoded = text::base64_decode(trim_ascii(signature));
               decoded && decoded->size() == 64) {
        sig = std::move(*decoded);
    } else {
        return std::unexpected(
            fmt::format("malformed signature {}.sig: not 64 bytes or their Base64", asset_name));
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()),
        &EVP_PKEY_free);
    if (!pkey) return std::unexpected(std::string(kBadKey));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return std::unexpected("signature check could not start");
    }
    if (EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) != 1) {
        return std::unexpected(fmt::format(
            "signature check failed: {} is not signed by the configured key", asset_name));
    }
    return {};
}

}  // namespace tessarin::services
