#pragma once
// The key- and password-based connections (body of connect_access_key_provider): S3-compatible stores,
// Nextcloud, Azure Blob Storage, Google Cloud Storage, FTP and SFTP. One check per call against the service,
// then the connection record with its credential packed and sealed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::auth {

enum class AccessKeyService { s3, nextcloud, azure_blob, gcs, ftp, sftp, unsupported };

// The service of a normalised provider name (normalise_provider_name), first match wins: "s3"/"amazons3",
// "nextcloud", a name holding "b2"/"backblaze"/"digitalocean"/"spaces", then "ftp", "gcs", "sftp",
// "azure"/"azureblob"/"azureblobstorage", "googlecloud"/"googlecloudstorage"; anything else is unsupported.
AccessKeyService access_key_service(std::string_view normalised_name);

// The key id as the record's email shows it: its first 6 bytes (cut back to a character boundary), "...",
// "@" and the normalised name; a shorter id whole, without dots.
std::string masked_key_id(std::string_view access_key_id, std::string_view normalised_name);

// AccountName and AccountKey of an Azure connection string (pieces split at ";", a later piece wins).
// nullopt when either is missing or empty.
struct AzureAccount {
  std::string name;
  std::string key;
};
std::optional<AzureAccount> parse_azure_connection_string(std::string_view text);

// The per-service checks, replaceable in tests. Each gives the service's final error text.
struct ConnectionChecks {
  std::function<Result<void>(std::string_view key_id, std::string_view secret, std::string_view region)> s3;
  // Returns the server URL without its trailing "/".
  std::function<Result<std::string>(std::string_view user, std::string_view password, std::string_view url)>
      nextcloud;
  std::function<Result<void>(std::string_view account, std::string_view key)> azure_blob;
  std::function<Result<void>(std::string_view key_json)> gcs;
  std::function<Result<void>(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password)>
      ftp;
  std::function<Result<void>(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password)>
      sftp;
};
// The real checks of src/services/<name>/.
const ConnectionChecks& service_checks();

// Blocking; run it as a task. Logs "Connecting S3/AWS", checks the credentials with one call, and returns
// the record with sealed credentials, or the error text as the page shows it: "Access Key ID cannot be
// empty.", "Invalid Azure connection string", "Provider '{provider}' is not supported." or the check's text.
Result<StorageData> connect_access_key(std::string provider, std::string access_key_id, std::string secret_key,
                                       std::string region);
Result<StorageData> connect_access_key_with(const ConnectionChecks& checks, std::string provider,
                                            std::string access_key_id, std::string secret_key,
                                            std::string region);

}  // namespace qd::auth
