#pragma once
// The connection check of Azure Blob Storage: the first page of the account's container listing, signed
// with the account key.
#include <optional>
#include <string_view>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::azure_blob {

// Checks the account in the public cloud ("https://{account}.blob.core.windows.net"). Succeeds when the
// service answers the container listing with a page, empty or not; fails with "Azure Auth Failed: {}" and
// the client's error text (for a refusal it begins "HttpError {"). The key never appears in the text.
qd::Result<void> check_key_connection(std::string_view account_name, std::string_view account_key);

// The same check against the Blob service at blob_endpoint (an emulator's path-style address).
qd::Result<void> check_key_connection_at(std::string_view blob_endpoint, std::string_view account_name,
                                         std::string_view account_key);

// AccountName and AccountKey of an Azure connection string (pieces split at ";", a later piece wins).
// nullopt when either is missing or empty.
struct ConnectionAccount {
  std::string name;
  std::string key;
};
std::optional<ConnectionAccount> parse_azure_connection_string(std::string_view text);

// The key connection: the account name and key as typed, or read from a connection string (a key id that
// holds "DefaultEndpointsProtocol"); "azure_user@{name}", "N/A" figures, the credential
// "key:::{account}:::{key}".
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);

}  // namespace qd::services::azure_blob
