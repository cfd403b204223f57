#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::services {

using AppKey = std::array<std::uint8_t, 32>;

// The 32 key bytes: the phrase's bytes repeated from its start (a longer
// phrase is cut after 32 bytes). The mail back end derives its key the same
// way, so this must not change. An empty phrase throws tessarin::Panic.
AppKey key_from_phrase(std::string_view phrase);

// The installation's key phrase, kept in "<dir>/secret.key". The first use
// creates the file, mode 0600, holding 32 random bytes as Base64 text; the
// file appears complete or not at all, and of several processes or threads
// that race to create it all end up with the one that was written first.
// Later uses read it back (without its line break).
std::expected<std::string, std::string> installation_key_phrase(const std::string& dir);

// The key under TESSARIN_SECRET when that is set, valid UTF-8 and not
// empty, else under the installation's key phrase in the data directory.
// Read afresh on every call.
std::expected<AppKey, std::string> get_app_key();

// The secret's bytes under AES-256-GCM with a fresh random 12-byte nonce:
// nonce, ciphertext, 16-byte tag; no associated data. The empty secret
// gives 28 bytes. A failing random source throws tessarin::Panic.
std::expected<std::vector<std::uint8_t>, std::string> encrypt_password(std::string_view secret);

// The reverse. Fails with "Encrypted data too short" for 12 bytes or fewer,
// with one generic text for any failed authentication (another key phrase,
// damaged or cut data), and when the plaintext is not UTF-8.
std::expected<std::string, std::string> decrypt_password(std::span<const std::uint8_t> data);

}  // namespace tessarin::services
