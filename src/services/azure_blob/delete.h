#pragma once
// The per-item deletion of Azure Blob Storage: one Delete Blob with a client of its own. Blocking: run it
// on the blocking pool.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/error.h"
#include "services/azure_blob/account.h"
#include "services/delete_role.h"

namespace qd::services::azure_blob {

// Container and blob name of an item id "{container}|||{blob}": exactly one "|||" and neither side empty;
// nullopt otherwise, which callers answer with "Invalid Azure item ID" before any request.
std::optional<std::pair<std::string, std::string>> split_azure_item_id(std::string_view item_id);

// Deletes the blob, addressed by its full name (virtual folders included) with the service's default
// options. Fails with "Invalid Azure credentials" (no request made), "Invalid Azure item ID" for an empty
// container or blob name (which would address the container), or "Azure delete error: {}" with the
// client's error text; a blob that is already gone is such a failure (kind not_found).
Result<void> delete_azure_blob(std::string_view credential_text, std::string_view container,
                               std::string_view blob, const BlobService& service = {});

// The role's deletion: the item id split first ("Invalid Azure item ID"), then delete_azure_blob with the
// credential text as stored, on a blocking task of its own.
Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass& pass);

}  // namespace qd::services::azure_blob
