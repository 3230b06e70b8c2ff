#pragma once
// The deep scan's fingerprint of a file whose service reports no content hash: SHA-256 over the whole file
// when it is at most 1 MiB, else over its first and last 512 KiB, read as byte ranges from the service.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::chunk_hasher {

inline constexpr std::uint64_t kWholeFileLimit = 1048576;  // inclusive: a file of 1 MiB is read whole
inline constexpr std::uint64_t kHalfChunk = 524288;

// Whether the fingerprint of a file of `size` bytes covers only part of it (its first and last kHalfChunk).
inline constexpr bool fingerprints_part_of(std::uint64_t size) {
  return size > kWholeFileLimit;
}

// Two inclusive ranges; the second is in use only when second_end is not 0. An empty file has no range to
// read (all four are 0).
struct PartialHashRanges {
  std::uint64_t first_start = 0;
  std::uint64_t first_end = 0;
  std::uint64_t second_start = 0;
  std::uint64_t second_end = 0;
  bool operator==(const PartialHashRanges&) const = default;
};
PartialHashRanges partial_hash_ranges(std::uint64_t size);

// One ranged read of a service: the reply with whatever status, or a transport failure.
using RangeRead = services::RangeRead;

// The bytes of one range, or a failure when the reply is not exactly that range: a 206 must carry the
// asked length, a 200 is taken only when the range is the whole file and the body is that long; any other
// status fails. A reversed range (last before first), and the range of 2^64 bytes, fail whatever the reply.
Result<std::string> checked_range_body(const Result<http::Response>& reply, http::ByteRange range,
                                       std::uint64_t file_size);

// The lowercase hex SHA-256 of the ranges of a file of `size` bytes read through `read`. An empty file
// gives the digest of no bytes without a read.
Result<std::string> hash_file_ranges(std::uint64_t size, const RangeRead& read);

// The scan role a provider name picks by the fingerprint's name rules (kHashRules in partial_hash.cpp),
// picked once per scan and handed to each file's hash.
struct PickedRangeReads {
  std::string provider_key;                  // lower-cased, as the failure texts name it
  const services::ScanRole* role = nullptr;  // null: no rule picks the name
};

PickedRangeReads pick_range_reads(std::string_view provider_key);

// The fingerprint of `file` through the picked service's ranged reads, with the account's credential text.
// Fails with "Chunk hashing not implemented for provider: {key}" for a name no rule picks, "Chunk hashing
// not supported for {key}" for a picked service without ranged reads, the service's own text for a
// credential it cannot read, or the failure of a read. The caller keys a failed file on its own; nothing
// is logged.
Result<std::string> compute_partial_hash(const ScanFile& file, const PickedRangeReads& reads,
                                         std::string_view access_token);

// The same for one file outside a scan, picked from `provider_key`.
Result<std::string> compute_partial_hash(const ScanFile& file, std::string_view provider_key,
                                         std::string_view access_token);

}  // namespace qd::chunk_hasher
