#pragma once
// delete_items_body, the body of delete_items: deletes the copies the user confirmed on one account and
// answers how many were deleted (moved to the service's trash counts). MEGA and Nextcloud go one item at
// a time; every other service goes through delete_cloud_item with at most five deletions in flight.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "services/nextcloud/webdav.h"

namespace qd::scanner {

// At most this many per-item deletions run at once.
inline constexpr std::size_t kDeleteWindow = 5;

// What the deletion calls outside itself. default_delete_services() gives the product's; tests replace
// pieces.
struct DeleteServices {
  // Opens the record's sealed credential fields.
  std::function<Result<StorageData>(StorageData)> open_credentials;
  // Renews an OAuth token; called only when the record has a refresh token and expires within 300 seconds.
  // A provider without OAuth comes back unchanged.
  std::function<Result<StorageData>(StorageData, std::string_view provider)> refresh_token;
  // One per-item deletion (delete_cloud_item); called from up to five threads at once.
  std::function<Result<void>(std::string_view provider_key, std::string_view item_id,
                             std::string_view access_token)>
      delete_item;
  // One Nextcloud item (services::nextcloud::delete_nextcloud_item).
  std::function<Result<void>(const services::nextcloud::DavAccount&, std::string_view id)>
      delete_nextcloud_item;
  // The whole MEGA branch: log-in, node tree, then each id in order; gives the count, or a failure whose
  // text is final (an item's failure already carries with_deleted_count).
  std::function<Result<std::uint64_t>(std::string_view access_token, const std::vector<std::string>& items)>
      delete_mega;
};

// The product's services: the record opened by records::open_record_credentials, the per-item deletion with
// default_item_deleters(throttle), the Nextcloud DELETE and auth::refresh_oauth_token (which passes the
// request throttle itself); MEGA deletes through its own client.
DeleteServices default_delete_services(std::function<void()> throttle = {});

// The text of a deletion run that an item's failure ended: "{text} ({deleted} of {total} items were
// deleted.)", so the user learns what is already gone.
Error with_deleted_count(Error failure, std::uint64_t deleted, std::size_t total);

// Logs "Items Deleted" ("Deleting {n} items on {provider}") first. Fails with "No connection data
// provided" without a record, with the opening's or the refresh's error, with "Invalid Nextcloud
// credentials" for a Nextcloud credential without two ":::". On the first failing item it starts no
// further deletion, lets those already started end, and fails with with_deleted_count.
Result<std::uint64_t> delete_items_body(const DeleteServices& services, std::string provider,
                                        std::optional<StorageData> auth_data, std::vector<std::string> items);

// The same with default_delete_services(requests::throttle_api_request); the delete_items body.
Result<std::uint64_t> delete_items_body(std::string provider, std::optional<StorageData> auth_data,
                                        std::vector<std::string> items);

}  // namespace qd::scanner
