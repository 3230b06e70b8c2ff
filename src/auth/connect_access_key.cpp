#include "auth/connect_access_key.h"

#include "logger/activity_log.h"
#include "records/credentials.h"
#include "records/display_texts.h"
#include "records/text_utils.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::auth {
namespace {

using services::Match;
using services::Service;

// The first rule that matches picks the service.
constexpr services::NameRule kAccessKeyRules[] = {
    {Match::equals, "s3", Service::s3},
    {Match::equals, "amazons3", Service::s3},
    {Match::equals, "nextcloud", Service::nextcloud},
    {Match::contains, "b2", Service::s3},
    {Match::contains, "backblaze", Service::s3},
    {Match::contains, "digitalocean", Service::s3},
    {Match::contains, "spaces", Service::s3},
    {Match::equals, "ftp", Service::ftp},
    {Match::equals, "gcs", Service::gcs},
    {Match::equals, "sftp", Service::sftp},
    {Match::equals, "azure", Service::azure_blob},
    {Match::equals, "azureblob", Service::azure_blob},
    {Match::equals, "azureblobstorage", Service::azure_blob},
    {Match::equals, "googlecloud", Service::gcs},
    {Match::equals, "googlecloudstorage", Service::gcs},
};

}  // namespace

std::optional<Service> access_key_service(std::string_view name) { return services::pick(kAccessKeyRules, name); }

const KeyCheck& service_check() {
  static const KeyCheck check = [](Service service, std::string_view credential) {
    return services::operations(service).account.check_key(credential);
  };
  return check;
}

Result<StorageData> connect_access_key(std::string provider, std::string access_key_id, std::string secret_key,
                                       std::string region) {
  return connect_access_key_with(service_check(), std::move(provider), std::move(access_key_id),
                                 std::move(secret_key), std::move(region));
}

Result<StorageData> connect_access_key_with(const KeyCheck& check, std::string provider,
                                            std::string access_key_id, std::string secret_key,
                                            std::string region) {
  logger::log_event(logger::catalog::kConnectingS3Aws, "Connecting Access Key for " + provider);
  if (records::trim_white_space(access_key_id).empty()) return fail("Access Key ID cannot be empty.");

  const std::string name = records::normalise_provider_name(provider);
  const auto service = access_key_service(name);
  const services::AccountRole* role = service ? &services::operations(*service).account : nullptr;
  if (!role || !role->read_key_form) return fail("Provider '" + provider + "' is not supported.");
  auto account = role->read_key_form({access_key_id, secret_key, region, name});
  if (!account) return std::unexpected(account.error());
  auto credential = check(*service, account->credential);
  if (!credential) return std::unexpected(credential.error());

  StorageData record;
  record.email = std::move(account->email);
  record.user_id = std::move(account->user_id);
  record.used = record.available = record.total = std::string(account->figures);
  record.used_percent = 0;
  record.last_sync = records::format_utc_clock_time();
  record.access_token = std::move(*credential);
  return records::seal_record_credentials(std::move(record));
}

}  // namespace qd::auth
