#pragma once
// Deleting one Dropbox entry: the service keeps it among the account's deleted files.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::dropbox {

inline constexpr std::string_view kDeleteUrl = "https://api.dropboxapi.com/2/files/delete_v2";

// POST {kDeleteUrl} with {"path": id} and the bearer token, sent through the engine's attempt loop ("Failed
// to connect to Dropbox API for deletion", "Dropbox API error: HTTP {status}"). The service's "not found"
// is a 409 whose error_summary begins with "path_lookup/not_found". An id that is not valid UTF-8 is refused
// before any request (the JSON body could not carry it unchanged).
Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass& pass);

}  // namespace qd::services::dropbox
