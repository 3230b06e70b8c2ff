#pragma once
// Deleting one OneDrive item: the service moves it to the recycle bin.
#include <string_view>

#include "platform/runtime/error.h"
#include "scanner/rest_delete.h"

namespace qd::scanner {

inline constexpr std::string_view kOneDriveItemsUrl = "https://graph.microsoft.com/v1.0/me/drive/items/";

// DELETE {kOneDriveItemsUrl}{id} with the bearer token, through the REST attempt loop ("Failed to connect
// to OneDrive API for deletion", "OneDrive API error: HTTP {status}"). The id goes into the path
// unencoded, so one holding "/", "?", "#", a blank or a control character, or one that is "." or ".."
// (which the HTTP layer would resolve to another address), is refused before any request.
Result<void> delete_onedrive_item(std::string_view item_id, std::string_view access_token,
                                  const Throttle& throttle);

}  // namespace qd::scanner
