/*
 * Deletes one blob named by an item id. delete_item splits the id and runs delete_azure_blob on a
 * blocking task. delete_azure_blob reads the credential, checks the names, builds a client for the
 * service and sends one Delete Blob. Client failures get the prefix "Azure delete error: " and
 * keep their kind.
 */
#include "services/azure_blob/delete.h"

#include "platform/ftp/blocking_task.h"

namespace qd::services::azure_blob {

std::optional<std::pair<std::string, std::string>> split_azure_item_id(std::string_view item_id) {
  const auto separator = item_id.find("|||");
  // A second "|||", searched for after the first one, fails the id. "backup|||a||b|c" passes as
  // ("backup", "a||b|c"); "||||||" does not.
  if (separator == std::string_view::npos || item_id.find("|||", separator + 3) != std::string_view::npos) {
    return std::nullopt;
  }
  std::pair<std::string, std::string> parts{item_id.substr(0, separator), item_id.substr(separator + 3)};
  if (parts.first.empty() || parts.second.empty()) return std::nullopt;
  return parts;
}

Result<void> delete_azure_blob(std::string_view credential_text, std::string_view container,
                               std::string_view blob, const BlobService& service) {
  auto account = read_azure_credential(credential_text);
  if (!account) return std::unexpected(std::move(account.error()));
  // The credential is checked before the names, so a short credential reports "Invalid Azure
  // credentials" even when a name is empty.
  if (container.empty() || blob.empty()) return fail("Invalid Azure item ID");
  auto client = blob_client(*account, service);
  if (!client) return fail(client.error().kind, "Azure delete error: " + client.error().text);
  auto deleted = client->delete_blob(container, blob);
  if (!deleted) return fail(deleted.error().kind, "Azure delete error: " + deleted.error().text);
  return {};
}

Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass&) {
  auto parts = split_azure_item_id(item_id);
  if (!parts) return fail("Invalid Azure item ID");
  // Copies of every text: a run that gives up after another item's failure stops waiting and the task
  // ends unobserved.
  return net::run_blocking_task([text = std::string(access_token), parts = std::move(*parts)] {
    return delete_azure_blob(text, parts.first, parts.second);
  });
}

}  // namespace qd::services::azure_blob
