#pragma once
// The credential forms of a connection record: the packed texts that key- and password-based services keep
// in accessToken, and the sealing of accessToken and refreshToken whenever a record leaves the back end.
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::records {

inline constexpr std::string_view kSealedPrefix = "sealed-credential:";
inline constexpr std::string_view kPackedSeparator = ":::";
inline constexpr std::string_view kGcsKeyPrefix = "json:::";
inline constexpr std::string_view kAzureKeyMarker = "key";

// The one text of every failure to open a stored record: it never carries the stored value.
inline constexpr std::string_view kCannotOpenText =
    "The stored connection cannot be read. Please connect the account again.";

// "sealed-credential:" + base64 of the protected bytes. The empty text and a text already sealed come back
// unchanged. Fails only when the per-user key cannot be had (never a clear-text fallback).
Result<std::string> seal_credential_text(std::string_view plain);
// The plain text inside a sealed text; a text without the prefix (stored before sealing existed) comes back
// unchanged. Fails with kCannotOpenText on bad base64, foreign or altered data, or text that is not UTF-8.
Result<std::string> open_credential_text(std::string_view text);

// Both operations on accessToken and, when present, refreshToken; the other fields pass unchanged. The
// first failure fails the whole call.
Result<StorageData> seal_record_credentials(StorageData record);
Result<StorageData> open_record_credentials(StorageData record);

// first ":::" second ":::" third, nothing escaped.
std::string pack_credential(std::string_view first, std::string_view second, std::string_view third);

// A packed text read back: the user name (or key id, or "key") before the first ":::", the host, URL,
// region or account key after the last, and everything between as the middle part, so a password or
// secret that itself holds ":::" survives. nullopt with fewer than two separators.
struct PackedCredential {
  std::string first;
  std::string middle;
  std::string last;
};
std::optional<PackedCredential> read_packed_credential(std::string_view token);

}  // namespace qd::records
