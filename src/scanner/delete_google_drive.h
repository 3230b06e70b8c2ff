#pragma once
// Deleting one Google Drive file: it moves to the account's trash.
#include <string_view>

#include "platform/runtime/error.h"
#include "scanner/rest_delete.h"

namespace qd::scanner {

inline constexpr std::string_view kGoogleDriveFilesUrl = "https://www.googleapis.com/drive/v3/files/";

// PATCH {kGoogleDriveFilesUrl}{id}?supportsAllDrives=true with {"trashed":true} and the bearer token,
// through the REST attempt loop ("Failed to connect to Google API for deletion", "Google API error: HTTP
// {status}"). An id other than letters, digits, "-" and "_" is refused before any request, since it goes
// into the request path unencoded.
Result<void> delete_google_drive_file(std::string_view file_id, std::string_view access_token,
                                      const Throttle& throttle);

}  // namespace qd::scanner
