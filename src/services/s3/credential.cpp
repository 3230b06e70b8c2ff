#include "services/s3/credential.h"

#include "records/credentials.h"

namespace qd::services::s3 {

std::optional<S3Account> read_s3_account(std::string_view access_token) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return std::nullopt;
  return S3Account{std::move(packed->first), std::move(packed->middle), std::move(packed->last)};
}

std::string pack_credential(const S3Account& account) {
  return records::pack_credential(account.access_key_id, account.secret_key, account.region_arg);
}

}  // namespace qd::services::s3
