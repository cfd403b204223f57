#pragma once

// The check that a downloaded build is one that the makers signed: an
// Ed25519 signature over the file's bytes, published beside it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tessarin::services {

// Whether `public_key` holds a usable key, with the reason when not.
std::expected<void, std::string> check_public_key(std::string_view public_key);

// `public_key` is the standard Base64 of the 32-byte key (the setting
// updates.public_key); `signature` the content of "{asset}.sig": the raw
// 64 bytes or their standard Base64, white space around it allowed. Each
// failure names what was wrong: no key, a key that is not one, a signature
// that is not one, or one that does not match.
std::expected<void, std::string> verify_signature(std::string_view public_key,
                                                  std::span<const std::uint8_t> data,
                                                  std::string_view signature,
                                                  std::string_view asset_name);

}  // namespace tessarin::services
