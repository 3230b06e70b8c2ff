#pragma once
// Deleting one OneDrive item: the service moves it to the recycle bin.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::onedrive {

// DELETE {kDriveUrl}/items/{id} with the bearer token, sent through the engine's attempt loop ("Failed to
// connect to OneDrive API for deletion", "OneDrive API error: HTTP {status}"). The id goes into the path
// unencoded, so one holding "/", "?", "#", a blank or a control character, or one that is "." or ".."
// (which the HTTP layer would resolve to another address), is refused before any request.
Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass& pass);

}  // namespace qd::services::onedrive
