#pragma once
// The Azure Blob account of a connection record and the client that reaches it. Shared by the scan listing,
// the range read and the deletion: each reads the credential text anew and makes a client of its own.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/azure/blob_client.h"
#include "platform/runtime/error.h"

namespace qd::services::azure_blob {

// A listing longer than this many pages (of containers, or of one container's blobs) fails: a service that
// never ends its listing cannot fill the memory.
inline constexpr std::size_t kMaxListingPages = 10000;

struct AzureAccount {
  std::string name;
  std::string key;
};

// The credential text "key:::{account}:::{key}", split at every ":::": the second part is the account
// name, the third the key, later parts are ignored. Fewer than three parts fail with "Invalid Azure
// credentials".
Result<AzureAccount> read_azure_credential(std::string_view credential_text);

// Where the account's Blob service answers. The product uses the defaults: the public cloud
// ("https://{account}.blob.core.windows.net") and the service's page size. An emulator's path-style address
// and a small page size serve the tests.
struct BlobService {
  std::optional<std::string> endpoint;
  std::optional<unsigned> page_size;
  std::size_t max_pages = kMaxListingPages;
};

// The client for the account at the service's address, its requests cut off by `cancel` (may be null);
// fails when the account name cannot be a host name.
Result<qd::azure::BlobClient> blob_client(const AzureAccount& account, const BlobService& service,
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace qd::services::azure_blob
