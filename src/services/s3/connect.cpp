#include "services/s3/connect.h"

#include "platform/runtime/utf8.h"
#include "records/display_texts.h"
#include "services/s3/client_config.h"
#include "services/s3/credential.h"

namespace qd::services::s3 {

qd::Result<void> check_key_connection(std::string_view access_key_id, std::string_view secret_key,
                                      std::string_view region_arg) {
  qd::s3::Client client(client_config(access_key_id, secret_key, region_arg));
  auto buckets = client.list_buckets();
  if (!buckets) return qd::fail(buckets.error().error_kind, "S3 auth failed: " + buckets.error().text());
  return {};
}

std::string masked_key_id(std::string_view access_key_id, std::string_view normalised_name) {
  if (access_key_id.size() < 6) return std::string(access_key_id) + "@" + std::string(normalised_name);
  const std::size_t cut = utf8::floor_boundary(access_key_id, 6);
  return std::string(access_key_id.substr(0, cut)) + "...@" + std::string(normalised_name);
}

Result<KeyAccount> read_key_form(const KeyForm& form) {
  const S3Account account{std::string(form.key_id), std::string(form.secret), std::string(form.region)};
  return KeyAccount{masked_key_id(form.key_id, form.name), account.access_key_id, records::kNotAvailable,
                    pack_credential(account)};
}

Result<std::string> check_key(std::string_view credential) {
  const auto account = read_s3_account(credential);
  if (!account) return fail("Invalid S3 credentials");
  if (auto checked = check_key_connection(account->access_key_id, account->secret_key, account->region_arg);
      !checked) {
    return std::unexpected(checked.error());
  }
  return std::string(credential);
}

}  // namespace qd::services::s3
