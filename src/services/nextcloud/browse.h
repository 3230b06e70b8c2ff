#pragma once
// The browse listing of Nextcloud: the direct children of one folder for the file browser, from one
// PROPFIND with depth 1 below the account's WebDAV root.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {

// The children of `folder_id` (a path below the WebDAV root; none, "" and "/" are the root), in the
// reply's order, for `account` (read by the caller from the packed account text). Each item's id is its
// path below the account's own WebDAV root (the server URL's path, then "/remote.php/webdav"), kept only for
// a direct child (parse_browse_multistatus); `size` is left for the engine and `modified` is the first 16
// characters of getlastmodified. Fails with "Invalid Nextcloud folder path: {path}" for a path with a "."
// or ".." piece (no request sent), the HTTP client's failure description (no reply, or a 2xx body that is
// not XML) or "Nextcloud list error: HTTP {status} - {body}".
Result<std::vector<CloudItem>> list_nextcloud_folder(const DavAccount& account,
                                                     const std::optional<std::string>& folder_id);

// The children in a multistatus reply to a listing of `requested_path` on a server whose URL has the path
// `server_path` (server_path()), in document order, as read_multistatus hands them over: the id is the
// decoded path below the WebDAV root as sent, a folder by a collection or a trailing "/"; entries it skips
// are logged for component "Auth". nullopt when the text is not well-formed XML.
std::optional<std::vector<CloudItem>> parse_browse_multistatus(std::string_view xml,
                                                               std::string_view server_path,
                                                               std::string_view requested_path);

}  // namespace qd::services::nextcloud
