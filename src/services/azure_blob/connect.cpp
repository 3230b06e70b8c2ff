#include "services/azure_blob/connect.h"

#include "platform/azure/blob_client.h"

namespace qd::services::azure_blob {
namespace {

constexpr std::string_view kFailed = "Azure Auth Failed: ";

}  // namespace

qd::Result<void> check_key_connection(std::string_view account_name, std::string_view account_key) {
  auto endpoint = qd::azure::public_blob_endpoint(account_name);
  if (!endpoint) return qd::fail(endpoint.error().kind, std::string(kFailed) + endpoint.error().text);
  return check_key_connection_at(*endpoint, account_name, account_key);
}

qd::Result<void> check_key_connection_at(std::string_view blob_endpoint, std::string_view account_name,
                                         std::string_view account_key) {
  qd::azure::BlobClient client({std::string(account_name), std::string(account_key)},
                               std::string(blob_endpoint));
  // Only the first page is asked for: any page proves the key.
  auto page = client.list_containers();
  if (!page) return qd::fail(page.error().kind, std::string(kFailed) + page.error().text);
  return {};
}

}  // namespace qd::services::azure_blob
