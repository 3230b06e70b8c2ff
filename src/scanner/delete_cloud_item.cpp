/*
 * Refuses an empty id first, so that is reported even for a provider with no deletion; then an
 * empty ItemDeletion; otherwise returns the service deletion's own result.
 */
#include "scanner/delete_cloud_item.h"

#include <string>

namespace qd::scanner {

Result<void> delete_cloud_item(const services::ItemDeletion& item, const services::DeletePass& pass,
                               std::string_view provider_key, std::string_view item_id,
                               std::string_view access_token) {
  if (item_id.empty()) return fail("Cannot delete an item without an id");
  if (!item) return fail("Deletion not supported for provider: " + std::string(provider_key));
  return item(access_token, item_id, pass);
}

}  // namespace qd::scanner
