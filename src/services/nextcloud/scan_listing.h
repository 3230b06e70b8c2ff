#pragma once
// The scan listing of Nextcloud: the direct children of one folder, from one PROPFIND with depth 1.
// No throttle and no retry: one request per folder.
#include <atomic>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/nextcloud/webdav.h"
#include "services/scan_role.h"

namespace qd::services::nextcloud {

// Lists the folder `folder_id` (a path below the WebDAV root; "" and "/" are the root). Each child gets
// id = its path below the WebDAV root (a folder with one trailing "/"), path = "{folder_label}/{name}",
// modified = the getlastmodified text as the server sends it, no hash. Fails with the HTTP client's
// failure description (no reply, or a body that is not XML) or "Nextcloud PROPFIND error: HTTP {status}"
// for a status outside 200-299. A folder path with a "." or ".." piece fails with "Invalid Nextcloud
// folder path: {path}" before any request. A set `cancel` cuts the request off (kind cancelled).
Result<std::vector<ScanFile>> list_nextcloud_folder_for_scan(const DavAccount& account,
                                                             std::string_view folder_id,
                                                             std::string_view folder_label,
                                                             const std::atomic<bool>* cancel = nullptr);

// The children in a multistatus reply to a listing of `folder_path` on a server whose URL has the path
// `server_path`, in document order, as read_multistatus hands them over; entries it skips are logged for
// component "Scanner" under `folder_label`. nullopt when the text is not well-formed XML; a well-formed
// document without responses gives an empty list.
std::optional<std::vector<ScanFile>> parse_webdav_multistatus(std::string_view xml,
                                                                       std::string_view server_path,
                                                                       std::string_view folder_path,
                                                                       std::string_view folder_label);

// The scan role's listing: list_nextcloud_folder_for_scan with the account read from the access-token text,
// else "Invalid Nextcloud credentials", cut off by the engine's cancel flag; its dates are year-month-day
// (records::convert_http_date).
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::nextcloud
