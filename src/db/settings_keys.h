#pragma once

#include <string_view>

// Keys of app_settings that the program reads or writes. The mail back end
// writes the ones the program only reads, so the texts must not change.
namespace tessarin::db::keys {

inline constexpr std::string_view UPDATES_ENABLED = "updates.enabled";
inline constexpr std::string_view UPDATES_CHECK_INTERVAL_HOURS = "updates.check_interval_hours";
inline constexpr std::string_view UPDATES_LAST_CHECKED_AT = "updates.last_checked_at";
inline constexpr std::string_view UPDATES_BASE_URL = "updates.base_url";
inline constexpr std::string_view UPDATES_TRAIN = "updates.train";
// Stored encrypted, as Base64 text.
inline constexpr std::string_view UPDATES_FORGEJO_TOKEN = "updates.forgejo_token";
inline constexpr std::string_view UPDATES_AUTO_APPLY = "updates.auto_apply";
inline constexpr std::string_view UPDATES_LAST_INSTALLED_TAG = "updates.last_installed_tag";
inline constexpr std::string_view UPDATES_LAST_INSTALLED_PUBLISHED_AT =
    "updates.last_installed_published_at";
// The standard Base64 of the 32-byte Ed25519 public key that releases are
// signed with; without it nothing is installed. A release's asset NAME is
// installed only with a file "NAME.sig" beside it in the release, holding
// the 64-byte signature (raw, or its Base64) over exactly this text:
//   "tessarin-release-signature-v2\n"
//   "tag=" TAG "\n"            the release's tag_name, e.g. v0.2.0
//   "version=" V "\n"          the build's version: TAG itself, except on the
//                              release tagged "latest", where it is the
//                              release's name, e.g. v0.3.0-dev.20261216
//   "asset=" NAME "\n"         the asset's name
//   "sha256=" HEX "\n"         SHA-256 of the asset's bytes, 64 lower-case digits
// TAG and NAME hold no control characters; V reads as a version ("v" is
// optional, then MAJOR.MINOR.PATCH, "-pre.release", "+build"), and only a V
// newer than the running and the last installed version is installed.
// scripts/sign-release writes it.
inline constexpr std::string_view UPDATES_PUBLIC_KEY = "updates.public_key";
// The backup that the last installation made, which the next one may
// replace: "SIZE SHA256 PATH" (decimal bytes, 64 lower-case hex digits, the
// backup's whole path). Written by the program only.
inline constexpr std::string_view UPDATES_BACKUP = "updates.backup";

// OAuth client credentials, each stored encrypted, as Base64 text.
inline constexpr std::string_view GOOGLE_CLIENT_ID = "google_client_id";
inline constexpr std::string_view GOOGLE_CLIENT_SECRET = "google_client_secret";
inline constexpr std::string_view MICROSOFT_CLIENT_ID = "microsoft_client_id";
inline constexpr std::string_view MICROSOFT_CLIENT_SECRET = "microsoft_client_secret";

}  // namespace tessarin::db::keys
