#pragma once
// Deleting one Nextcloud file: a WebDAV DELETE, which a Nextcloud server answers by moving the file to
// the account's trash bin. No throttle and no retry.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {

// DELETE of the item `id` (a path below the WebDAV root, "/" put in front when missing) with basic
// authentication and no body. Fails with "Nextcloud delete request failed: {failure description}" when no
// reply comes, and "Nextcloud delete error: HTTP {status} for {id}" outside 200-299 (kind not_found for
// 404). Refused before any request: an empty id, an id ending in "/" (a folder: a duplicate list never asks
// to delete one, and a DELETE would take its whole contents), and an id with a "." or ".." piece, which the
// HTTP layer would resolve to another folder.
Result<void> delete_nextcloud_item(const DavAccount& account, std::string_view id);

}  // namespace qd::services::nextcloud
