#include "services/nextcloud/credential.h"

#include "records/credentials.h"

namespace qd::services::nextcloud {

std::optional<DavAccount> read_dav_account(std::string_view access_token) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return std::nullopt;
  return DavAccount{std::move(packed->first), std::move(packed->middle), std::move(packed->last)};
}

std::string pack_credential(const DavAccount& account) {
  return records::pack_credential(account.user, account.password, account.server_url);
}

}  // namespace qd::services::nextcloud
