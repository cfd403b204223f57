#pragma once

// The check that a downloaded build is one that the makers signed for the
// release it came with. The signature is Ed25519 over a short text that
// names the release's tag, the version of the build, the asset's name and
// the SHA-256 of its bytes:
//
//   tessarin-release-signature-v2\n
//   tag=<tag>\n
//   version=<version>\n
//   asset=<asset name>\n
//   sha256=<64 lower-case hex digits>\n
//
// The version is the tag itself, except on the release tagged "latest",
// whose builds change under the one tag: there it is the release's name
// (see release_version()). So a signed file can be served neither under
// another tag or version (a roll-back dressed as a new release, an old
// "latest" build replayed or renamed) nor under another name. Tags and
// names with control characters, and versions that do not read as one,
// cannot be signed. scripts/sign-release makes such signatures.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tessarin::services {

// Whether `public_key` holds a usable key, with the reason when not.
std::expected<void, std::string> check_public_key(std::string_view public_key);

// The text that is signed for `data`, the build `version`, published as
// `asset_name` in the release `tag`; an error when a field cannot be
// written in it.
std::expected<std::string, std::string> release_signed_text(std::string_view tag,
                                                            std::string_view version,
                                                            std::string_view asset_name,
                                                            std::span<const std::uint8_t> data);

// `public_key` is the standard Base64 of the 32-byte key (the setting
// updates.public_key); `signature` the content of "{asset}.sig": the raw
// 64 bytes or their standard Base64, white space around it allowed. Each
// failure names what was wrong: no key, a key that is not one, a signature
// that is not one, or one that does not match this release, version and
// file.
std::expected<void, std::string> verify_release_signature(
    std::string_view public_key, std::string_view tag, std::string_view version,
    std::string_view asset_name, std::span<const std::uint8_t> data, std::string_view signature);

}  // namespace tessarin::services
