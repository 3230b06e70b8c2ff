/*
 * Converts the credential fields of a connection record to and from their stored forms. Sealing
 * protects a text with the per-user key and labels it with kSealedPrefix and base64, and opening
 * reverses those steps. A text without the prefix is treated as plain, so records stored before
 * sealing still load. The record functions run one of these operations over both tokens. Packed
 * credentials join three parts with ":::" and are split again from both ends.
 */
#include "records/credentials.h"

#include "platform/http/http.h"
#include "platform/protect/protect.h"
#include "platform/runtime/utf8.h"

namespace qd::records {

Result<std::string> seal_credential_text(std::string_view plain) {
  // Skipping prefixed text makes sealing idempotent, so a record sealed twice still opens in one
  // step.
  if (plain.empty() || plain.starts_with(kSealedPrefix)) return std::string(plain);
  auto sealed = protect::protect_bytes(plain);
  if (!sealed) return fail("The credentials cannot be protected: " + sealed.error().text);
  return std::string(kSealedPrefix) + http::base64_encode(*sealed);
}

Result<std::string> open_credential_text(std::string_view text) {
  if (!text.starts_with(kSealedPrefix)) return std::string(text);
  auto bytes = http::base64_decode(text.substr(kSealedPrefix.size()));
  // Every failure, whether in the base64, the key or the UTF-8 check, returns the same
  // kCannotOpenText, so no error shows the stored bytes.
  if (!bytes) return fail(std::string(kCannotOpenText));
  auto plain = protect::unprotect_bytes(*bytes);
  if (!plain || !utf8::is_valid(*plain)) return fail(std::string(kCannotOpenText));
  return std::move(*plain);
}

namespace {

template <class Op>
Result<StorageData> apply_to_credentials(StorageData record, Op op) {
  // The access token goes first and the refresh token only after it succeeds. On an error the
  // record is dropped, so the caller never gets a half-converted record.
  auto access = op(record.access_token);
  if (!access) return std::unexpected(access.error());
  record.access_token = std::move(*access);
  if (record.refresh_token) {
    auto refresh = op(*record.refresh_token);
    if (!refresh) return std::unexpected(refresh.error());
    record.refresh_token = std::move(*refresh);
  }
  return record;
}

}  // namespace

Result<StorageData> seal_record_credentials(StorageData record) {
  return apply_to_credentials(std::move(record), seal_credential_text);
}

Result<StorageData> open_record_credentials(StorageData record) {
  return apply_to_credentials(std::move(record), open_credential_text);
}

std::string pack_credential(std::string_view first, std::string_view second, std::string_view third) {
  std::string out;
  // Reserving the full length up front means the five appends never reallocate.
  out.reserve(first.size() + second.size() + third.size() + 2 * kPackedSeparator.size());
  out.append(first).append(kPackedSeparator).append(second).append(kPackedSeparator).append(third);
  return out;
}

std::optional<PackedCredential> read_packed_credential(std::string_view token) {
  const std::size_t first = token.find(kPackedSeparator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t last = token.rfind(kPackedSeparator);
  // The separators must not overlap. In "a::::b" the first is found at 1 and the last at 2, which
  // is below 1+3, so the result is nullopt. In "u::::::h" the first is at 1 and the last at 4,
  // which leaves an empty middle.
  if (last < first + kPackedSeparator.size()) return std::nullopt;  // one separator only
  return PackedCredential{std::string(token.substr(0, first)),
                          std::string(token.substr(first + kPackedSeparator.size(), last - first - kPackedSeparator.size())),
                          std::string(token.substr(last + kPackedSeparator.size()))};
}

}  // namespace qd::records
