#pragma once
// Deleting one Nextcloud file: a WebDAV DELETE, which a Nextcloud server answers by moving the file to
// the account's trash bin. No throttle and no retry.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {

// DELETE of the item `id` (a path below the WebDAV root, "/" put in front when missing) with basic
// authentication and no body. Fails with "Nextcloud delete request failed: {failure description}" when no
// reply comes, and "Nextcloud delete error: HTTP {status} for {id}" outside 200-299 (kind not_found for
// 404). Refused before any request: an empty id, an id ending in "/" (a folder: a duplicate list never asks
// to delete one, and a DELETE would take its whole contents), and an id with a "." or ".." piece, which the
// HTTP layer would resolve to another folder.
Result<void> delete_nextcloud_item(const DavAccount& account, std::string_view id);

// What a run reads once before its first item: the account from the opened access-token text, failing with
// "Invalid Nextcloud credentials".
Result<void> open_run(std::string_view access_token);

// The role's deletion: the account read from the opened access-token text (user, password and server URL;
// the password may hold ":::" itself), then delete_nextcloud_item.
Result<void> delete_item(std::string_view access_token, std::string_view id, const DeletePass& pass);

}  // namespace qd::services::nextcloud
