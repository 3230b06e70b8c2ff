#pragma once
// One item's deletion on the service a deletion run picked (delete_items.h); the driver calls it for each
// item of a service that deletes item by item. Writes no log entries.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::scanner {

// Refuses an empty id ("Cannot delete an item without an id"), then a service without an item deletion
// (`item` empty, also when no service was picked: "Deletion not supported for provider: {key}"). Otherwise
// the service's deletion gets the access token and the item id as they are, and reads its own credential.
// May run on up to five threads at once.
Result<void> delete_cloud_item(const services::ItemDeletion& item, const services::DeletePass& pass,
                               std::string_view provider_key, std::string_view item_id,
                               std::string_view access_token);

}  // namespace qd::scanner
