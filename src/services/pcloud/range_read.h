#pragma once
// The ranged reads of the deep scan on pCloud: getfilelink gives a download host and path for a file, and
// the byte ranges are read from that address without the token.
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::pcloud {

struct FileLink {
  std::string host;  // a plain host name
  std::string path;  // begins with "/"
  bool operator==(const FileLink&) const = default;
};

// Whether `host` is a plain DNS host name: dot-separated labels of letters, digits and "-" (not at either
// end of a label), at most 253 characters. A port, userinfo, a path or any other character is refused.
bool is_plain_host_name(std::string_view host);

// One getfilelink call: GET {base}/getfilelink?access_token={token, percent-encoded}&fileid={file_id}
// without an authorization header. `file_id` must already be decimal digits. The first of "hosts" and
// "path" make the link; the status and "result" are not looked at. Fails with the HTTP client's failure
// description, "No pcloud host" (no "hosts" array or its first element not a text), "No pcloud path",
// "pCloud getfilelink gave an unusable host" (not a plain host name) or "... an unusable path" (not
// beginning with "/", or holding a byte outside visible ASCII), since the link decides where the next
// requests go. A set `cancel` cuts the request off (kind cancelled).
Result<FileLink> resolve_pcloud_file_link(std::string_view base, std::string_view token,
                                          std::string_view file_id,
                                          const std::atomic<bool>* cancel = nullptr);

// The link of `file_id` for a stored token: the token's own host first, the other host once more on any
// failure but a cancel. Fails with "Invalid pCloud file id: {id}" before any request for an id that is not
// decimal digits, and with "pCloud getfilelink failed: {}" and the second host's failure.
Result<FileLink> resolve_file_link_for_scan(std::string_view access_token, std::string_view file_id,
                                            const std::atomic<bool>* cancel = nullptr);

// GET https://{host}{path} with "Range: bytes={first}-{last}" and no authorization. The reply comes back
// with whatever status; its body is capped at the range's length, so a host that ignores the range cannot
// send more than was asked. Fails with the HTTP client's failure description (no reply, a 206 of another
// length, a body over the cap). A set `cancel` cuts it off.
Result<http::Response> read_pcloud_range(const FileLink& link, http::ByteRange range,
                                         const std::atomic<bool>* cancel = nullptr);

// The reads of one file for the partial hash: the first read resolves the link (a failure is the read's
// failure), and every read uses that one link. Each request is handed `cancel`.
std::function<Result<http::Response>(http::ByteRange)> pcloud_range_reader(
    std::string access_token, std::string file_id, const std::atomic<bool>* cancel = nullptr);

// The scan role's ranged reads: pcloud_range_reader of the file.
Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange> ranges,
                                        const std::atomic<bool>* cancel);

}  // namespace qd::services::pcloud
