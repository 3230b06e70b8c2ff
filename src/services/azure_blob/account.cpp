#include "services/azure_blob/account.h"

#include <vector>

namespace qd::services::azure_blob {

Result<AzureAccount> read_azure_credential(std::string_view credential_text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = credential_text.find(":::", start);
    parts.push_back(credential_text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 3;
  }
  if (parts.size() < 3) return fail("Invalid Azure credentials");
  return AzureAccount{std::string(parts[1]), std::string(parts[2])};
}

Result<qd::azure::BlobClient> blob_client(const AzureAccount& account, const BlobService& service,
                                          const std::atomic<bool>* cancel) {
  std::string endpoint;
  if (service.endpoint) {
    endpoint = *service.endpoint;
  } else {
    auto public_endpoint = qd::azure::public_blob_endpoint(account.name);
    if (!public_endpoint) return std::unexpected(std::move(public_endpoint.error()));
    endpoint = std::move(*public_endpoint);
  }
  return qd::azure::BlobClient({account.name, account.key}, std::move(endpoint), cancel);
}

}  // namespace qd::services::azure_blob
