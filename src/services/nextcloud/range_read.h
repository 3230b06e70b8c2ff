#pragma once
// One ranged read of a Nextcloud file, for the deep scan's partial hash.
#include <atomic>
#include <span>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/nextcloud/webdav.h"
#include "services/scan_role.h"

namespace qd::services::nextcloud {

// GET of the item `id` (a path below the WebDAV root) with "Range: bytes={first}-{last}" and basic
// authentication. The reply comes back with whatever status; the body is capped at the range's length,
// so a server that ignores the range cannot send more than was asked. Fails with the HTTP client's failure
// description (no reply, a 206 of the wrong length, a body over the cap). An id with a "." or ".." piece,
// which the server would resolve to another file, fails with "Invalid Nextcloud item id for reading: {id}"
// before any request. A set `cancel` cuts the request off (kind cancelled).
Result<http::Response> read_nextcloud_range(const DavAccount& account, std::string_view id,
                                            http::ByteRange range, const std::atomic<bool>* cancel = nullptr);

// The scan role's ranged reads: read_nextcloud_range of the file's id with the account read from the
// access-token text, else "Invalid Nextcloud credentials".
Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange> ranges,
                                        const std::atomic<bool>* cancel);

}  // namespace qd::services::nextcloud
