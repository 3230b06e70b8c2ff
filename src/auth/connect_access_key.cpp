#include "auth/connect_access_key.h"
#include "services/server_account.h"

#include <array>
#include <charconv>

#include "records/credentials.h"
#include "auth/display_texts.h"
#include "records/text_utils.h"
#include "logger/activity_log.h"
#include "platform/runtime/utf8.h"
#include "services/azure_blob/connect.h"
#include "services/gcs/connect.h"
#include "services/nextcloud/connect.h"
#include "services/ftp/connect.h"
#include "services/s3/connect.h"
#include "services/sftp/connect.h"

namespace qd::auth {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (auto n : names) {
    if (name == n) return true;
  }
  return false;
}

// A decimal port: optional "+", then digits only, 0 to 65535.
StorageData base_record(std::string email, std::string user_id, std::string_view figures) {
  StorageData record;
  record.email = std::move(email);
  record.user_id = std::move(user_id);
  record.used = record.available = record.total = std::string(figures);
  record.used_percent = 0;
  record.last_sync = format_utc_clock_time();
  return record;
}

}  // namespace

AccessKeyService access_key_service(std::string_view name) {
  if (name == "s3" || name == "amazons3") return AccessKeyService::s3;
  if (name == "nextcloud") return AccessKeyService::nextcloud;
  if (records::contains(name, "b2") || records::contains(name, "backblaze") || records::contains(name, "digitalocean") ||
      records::contains(name, "spaces")) {
    return AccessKeyService::s3;
  }
  if (name == "ftp") return AccessKeyService::ftp;
  if (name == "gcs") return AccessKeyService::gcs;
  if (name == "sftp") return AccessKeyService::sftp;
  if (is_one_of(name, std::array<std::string_view, 3>{"azure", "azureblob", "azureblobstorage"})) {
    return AccessKeyService::azure_blob;
  }
  if (name == "googlecloud" || name == "googlecloudstorage") return AccessKeyService::gcs;
  return AccessKeyService::unsupported;
}

std::string masked_key_id(std::string_view access_key_id, std::string_view normalised_name) {
  if (access_key_id.size() < 6) return std::string(access_key_id) + "@" + std::string(normalised_name);
  const std::size_t cut = utf8::floor_boundary(access_key_id, 6);
  return std::string(access_key_id.substr(0, cut)) + "...@" + std::string(normalised_name);
}

std::optional<AzureAccount> parse_azure_connection_string(std::string_view text) {
  AzureAccount account;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (piece.starts_with("AccountName=")) account.name = piece.substr(12);
    if (piece.starts_with("AccountKey=")) account.key = piece.substr(11);
    start = end + 1;
  }
  if (account.name.empty() || account.key.empty()) return std::nullopt;
  return account;
}

const ConnectionChecks& service_checks() {
  static const ConnectionChecks checks = [] {
    ConnectionChecks c;
    c.s3 = services::s3::check_key_connection;
    c.nextcloud = services::nextcloud::check_key_connection;
    c.azure_blob = [](std::string_view account, std::string_view key) {
      return services::azure_blob::check_key_connection(account, key);
    };
    c.gcs = services::gcs::check_service_account_key;
    c.ftp = services::ftp::check_login;
    c.sftp = services::sftp::check_login;
    return c;
  }();
  return checks;
}

Result<StorageData> connect_access_key(std::string provider, std::string access_key_id, std::string secret_key,
                                       std::string region) {
  return connect_access_key_with(service_checks(), std::move(provider), std::move(access_key_id),
                                 std::move(secret_key), std::move(region));
}

Result<StorageData> connect_access_key_with(const ConnectionChecks& checks, std::string provider,
                                            std::string access_key_id, std::string secret_key,
                                            std::string region) {
  logger::log_event(logger::catalog::kConnectingS3Aws, "Connecting Access Key for " + provider);
  if (records::trim_white_space(access_key_id).empty()) return fail("Access Key ID cannot be empty.");

  const std::string name = records::normalise_provider_name(provider);
  StorageData record;
  switch (access_key_service(name)) {
    case AccessKeyService::s3: {
      if (auto checked = checks.s3(access_key_id, secret_key, region); !checked) {
        return std::unexpected(checked.error());
      }
      record = base_record(masked_key_id(access_key_id, name), access_key_id, kNotAvailable);
      record.access_token = records::pack_credential(access_key_id, secret_key, region);
      break;
    }
    case AccessKeyService::nextcloud: {
      auto server = checks.nextcloud(access_key_id, secret_key, region);
      if (!server) return std::unexpected(server.error());
      record = base_record(access_key_id + "@nextcloud", access_key_id, "0 B");
      record.access_token = records::pack_credential(access_key_id, secret_key, *server);
      break;
    }
    case AccessKeyService::azure_blob: {
      AzureAccount account{access_key_id, secret_key};
      if (records::contains(access_key_id, "DefaultEndpointsProtocol")) {
        auto parsed = parse_azure_connection_string(access_key_id);
        if (!parsed) return fail("Invalid Azure connection string");
        account = std::move(*parsed);
      }
      if (auto checked = checks.azure_blob(account.name, account.key); !checked) {
        return std::unexpected(checked.error());
      }
      record = base_record("azure_user@" + name, "azure_user", kNotAvailable);
      record.access_token = records::pack_credential(records::kAzureKeyMarker, account.name, account.key);
      break;
    }
    case AccessKeyService::gcs: {
      if (auto checked = checks.gcs(access_key_id); !checked) return std::unexpected(checked.error());
      record = base_record("service_account@gcs", "gcs_user", kNotAvailable);
      record.access_token = std::string(records::kGcsKeyPrefix) + access_key_id;
      break;
    }
    case AccessKeyService::ftp:
    case AccessKeyService::sftp: {
      const bool sftp = access_key_service(name) == AccessKeyService::sftp;
      const services::HostPort target = services::parse_host_port(region, sftp ? 22 : 21);
      const auto& check = sftp ? checks.sftp : checks.ftp;
      if (auto checked = check(target.host, target.port, access_key_id, secret_key); !checked) {
        return std::unexpected(checked.error());
      }
      record = base_record(access_key_id + (sftp ? "@sftp" : "@ftp"), access_key_id, kNotAvailable);
      record.access_token = records::pack_credential(access_key_id, secret_key, region);  // the host text as sent
      break;
    }
    case AccessKeyService::unsupported:
      return fail("Provider '" + provider + "' is not supported.");
  }
  return records::seal_record_credentials(std::move(record));
}

}  // namespace qd::auth
