#pragma once
// The scan listing of S3-compatible storage, seen as two levels: the account's root lists its buckets as
// folders, and a bucket lists every object in it, at any depth, as files (keys with "/" stay whole). No
// throttle and no retry beyond the S3 client's own; a new client for every call.
#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/s3/client_config.h"
#include "services/scan_role.h"

namespace qd::services::s3 {

// A bucket longer than this many ListObjectsV2 pages fails: a server that never ends its listing cannot
// fill the memory.
inline constexpr std::size_t kMaxListingPages = 10000;

// Folder ids: "" or "/" lists the buckets (id "bucket:{name}", name and path the bucket name, "Unknown"
// for a bucket without a name, size 0, no date, no hash); "bucket:{name}" (every leading "bucket:" removed)
// lists the bucket's objects page after page with the continuation token (id "{bucket}:::{key}", name the
// key, path "{folder_label}/{key}", modified the UTC RFC 3339 time, hash the ETag without its surrounding
// double quotes, none when empty or absent); an object without a key is left out. Any other id, and a
// bucket id without a name, give an empty list.
// Fails with "Failed to list S3 buckets", or "Failed to list objects in bucket {name}: {kind}" with the S3
// client's error kind ("service error", "dispatch failure" ...) when any page fails, including a truncated
// page without a next token, a token the service already sent, or more than max_pages pages ("response
// error"); the objects of earlier pages are dropped. The error kind for the engines is kept. A set
// `cancel` cuts off the request in flight and asks for no further page.
Result<std::vector<ScanFile>> list_s3_folder_for_scan(const S3Account& account, std::string_view folder_id,
                                                      std::string_view folder_label,
                                                      std::size_t max_pages = kMaxListingPages,
                                                      const std::atomic<bool>* cancel = nullptr);

// The scan role's listing: list_s3_folder_for_scan with the account read from the access-token text, else
// "Invalid S3 credentials", cut off by the engine's cancel flag.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::s3
