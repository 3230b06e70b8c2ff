#pragma once
// Folder browsing for the file browser: one level of one folder of a connected account, sorted folders
// first, with the account record handed back so that the page keeps a renewed token.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "services/capabilities.h"

namespace qd::browse {

// The service whose listing a provider name picks: the lower-cased name is tested for Google Cloud Storage
// first (its key must never reach the Drive API), then "google" or "gdrive", "onedrive", "dropbox",
// "nextcloud", "mega" and "pcloud"; the first match wins. None for a name without a listing.
std::optional<services::Service> browse_service(std::string_view provider);

// What a listing does around its requests: the token refresh and the pass through the request throttle.
// The product's are refresh_oauth_token and throttle_api_request; tests put their own.
struct BrowseSteps {
  std::function<Result<StorageData>(StorageData record, std::string_view provider)> refresh;
  std::function<void()> throttle;
};

// The body of fetch_cloud_items. Opens the record's sealed tokens, refreshes a token that is due, passes
// the throttle once, lists the folder (`folder_id` none: the root) with the service's continuation, each
// further page passing the throttle again, and sorts the items (sort_cloud_items). The reply's record is
// the refreshed one, sealed, or, when the refresh changed no token, the record as it came (its sealed
// texts are not sealed a second time). Fails with the refresh's error, "File listing not supported for
// provider: {provider}" (after the refresh and the throttle pass), or the listing's error; a failure
// returns no items and no record.
Result<CloudItemsReply> list_cloud_folder_with(const BrowseSteps& steps, std::string_view provider,
                                               const std::optional<std::string>& folder_id,
                                               StorageData storage_data);

// list_cloud_folder_with the product's steps: refresh_oauth_token and throttle_api_request. The body
// behind fetch_cloud_items (Bodies::list_cloud_folder). Blocking; call it from a task.
Result<CloudItemsReply> list_cloud_folder(std::string provider, std::optional<std::string> folder_id,
                                          StorageData storage_data);

// Folders before files; inside each group by the lower-cased name compared byte by byte (a prefix first);
// items with equal keys keep their order.
void sort_cloud_items(std::vector<CloudItem>& items);

// Fills the display size of every item: the em dash for a folder, else the short size text.
void fill_size_texts(std::vector<CloudItem>& items);

}  // namespace qd::browse
