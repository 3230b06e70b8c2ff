#pragma once
// The deep scan's ranged reads of an Azure blob, for its partial hash. Blocking: run it on the blocking
// pool.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/azure_blob/account.h"
#include "services/scan_role.h"

namespace qd::services::azure_blob {

struct BlobRanges {
  std::string first;
  std::string second;  // empty when no second range was asked for
};

// Reads the blob's bytes first_start to first_end and, only when second_end is not 0, second_start to
// second_end (all inclusive), one Get Blob each, in that order. Each range must arrive whole: a reply of
// another length fails. Fails with "Invalid Azure credentials" (no request made) or the client's error text
// alone. An empty blob has no byte 0 to read: the service refuses the range 0 to 0. A set `cancel` cuts
// off the read in flight and sends no further one (kind cancelled).
Result<BlobRanges> download_azure_blob_ranges(std::string_view credential_text, std::string_view container,
                                              std::string_view blob, std::uint64_t first_start,
                                              std::uint64_t first_end, std::uint64_t second_start,
                                              std::uint64_t second_end, const BlobService& service = {},
                                              const std::atomic<bool>* cancel = nullptr);

// The scan role's ranged reads: "Invalid Azure item ID" for an id that does not split; an empty file reads
// nothing; otherwise both ranges come in one blocking task here, and each read answers its range's bytes as
// a 206, so the hasher checks a short or long read like any other reply.
Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange> ranges,
                                        const std::atomic<bool>* cancel);

}  // namespace qd::services::azure_blob
