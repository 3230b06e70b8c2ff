#pragma once
// Deleting one Google Drive file: it moves to the account's trash.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::google_drive {

// PATCH {kFilesUrl}/{id}?supportsAllDrives=true with {"trashed":true} and the bearer token, sent through the
// engine's attempt loop ("Failed to connect to Google API for deletion", "Google API error: HTTP
// {status}"). An id other than letters, digits, "-" and "_" is refused before any request, since it goes
// into the request path unencoded.
Result<void> delete_item(std::string_view access_token, std::string_view file_id, const DeletePass& pass);

}  // namespace qd::services::google_drive
