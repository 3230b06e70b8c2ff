#pragma once
// Deleting one Dropbox entry: the service keeps it among the account's deleted files.
#include <string_view>

#include "platform/runtime/error.h"
#include "scanner/rest_delete.h"

namespace qd::scanner {

inline constexpr std::string_view kDropboxDeleteUrl = "https://api.dropboxapi.com/2/files/delete_v2";

// POST {kDropboxDeleteUrl} with {"path": id} and the bearer token, through the REST attempt loop ("Failed
// to connect to Dropbox API for deletion", "Dropbox API error: HTTP {status}"). The service's "not found"
// is a 409 whose error_summary begins with "path_lookup/not_found". An id that is not valid UTF-8 is refused
// before any request (the JSON body could not carry it unchanged).
Result<void> delete_dropbox_entry(std::string_view path, std::string_view access_token,
                                  const Throttle& throttle);

}  // namespace qd::scanner
