#pragma once
// The key- and password-based connections (body of connect_access_key_provider): S3-compatible stores,
// Nextcloud, Azure Blob Storage, Google Cloud Storage, FTP and SFTP. One check per call against the service,
// then the connection record with its credential packed and sealed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "services/capabilities.h"

namespace qd::auth {

// The service of a normalised provider name (normalise_provider_name), first match wins: "s3"/"amazons3",
// "nextcloud", a name holding "b2"/"backblaze"/"digitalocean"/"spaces", then "ftp", "gcs", "sftp",
// "azure"/"azureblob"/"azureblobstorage", "googlecloud"/"googlecloudstorage"; none for anything else.
std::optional<services::Service> access_key_service(std::string_view normalised_name);

// The one check against the service of a packed credential, replaceable in tests; the product's asks the
// service's own check (AccountRole::check_key). Gives the credential to keep.
using KeyCheck = std::function<Result<std::string>(services::Service service, std::string_view credential)>;
const KeyCheck& service_check();

// Blocking; run it as a task. Logs "Connecting S3/AWS", reads the form into the service's account and
// credential (AccountRole::read_key_form), checks the credential with one call, and returns the record
// with sealed credentials, or the error text as the page shows it: "Access Key ID cannot be empty.",
// "Invalid Azure connection string", "Provider '{provider}' is not supported." or the check's text.
Result<StorageData> connect_access_key(std::string provider, std::string access_key_id, std::string secret_key,
                                       std::string region);
Result<StorageData> connect_access_key_with(const KeyCheck& check, std::string provider,
                                            std::string access_key_id, std::string secret_key,
                                            std::string region);

}  // namespace qd::auth
