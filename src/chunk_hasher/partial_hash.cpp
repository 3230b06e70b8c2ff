#include "chunk_hasher/partial_hash.h"

#include <vector>

#include "platform/digest/sha256.h"
#include "records/scan_cancel.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::chunk_hasher {
namespace {

using services::Match;
using services::Service;

// Which service reads a file's ranges, first match wins. A picked service without ranged reads (FTP, SFTP,
// Google Cloud Storage) is refused as not supported; a name no rule picks, as not implemented.
constexpr services::NameRule kHashRules[] = {
    {Match::contains, "azure", Service::azure_blob},
    {Match::contains, "nextcloud", Service::nextcloud},
    {Match::contains, "pcloud", Service::pcloud},
    {Match::equals, "ftp", Service::ftp},
    {Match::equals, "sftp", Service::sftp},
    {Match::google_cloud_storage, {}, Service::gcs},  // after FTP and SFTP, as it always was
};

Error read_failed(std::string text) { return Error{ErrorKind::permanent, std::move(text), {}}; }

}  // namespace

PartialHashRanges partial_hash_ranges(std::uint64_t size) {
  if (size == 0) return {};
  if (size <= kWholeFileLimit) return {0, size - 1, 0, 0};
  return {0, kHalfChunk - 1, size - kHalfChunk, size - 1};
}

Result<std::string> checked_range_body(const Result<http::Response>& reply, http::ByteRange range,
                                       std::uint64_t file_size) {
  // A reversed range, or one of 2^64 bytes, has no length in 64 bits: its length would wrap and could
  // match an empty or short body.
  if (range.last < range.first || (range.first == 0 && range.last == UINT64_MAX)) {
    return std::unexpected(read_failed("Invalid byte range " + std::to_string(range.first) + "-" +
                                       std::to_string(range.last)));
  }
  if (!reply) return std::unexpected(reply.error());
  const std::uint64_t asked = range.last - range.first + 1;
  const std::uint64_t got = reply->body.size();
  if (reply->status == 206 && got == asked) return reply->body;
  // A server that ignores Range answers 200 with the whole file: usable only when that is what was asked.
  const bool whole_file = range.first == 0 && asked == file_size;
  if (reply->status == 200 && whole_file && got == file_size) return reply->body;
  if (reply->status == 200 && !whole_file) {
    return std::unexpected(read_failed("Range read answered 200 OK for part of the file"));
  }
  if (reply->status == 200 || reply->status == 206) {
    return std::unexpected(read_failed("Range read returned " + std::to_string(got) + " bytes instead of " +
                                       std::to_string(asked)));
  }
  return std::unexpected(read_failed("Range read failed: HTTP " + http::status_text(reply->status)));
}

Result<std::string> hash_file_ranges(std::uint64_t size, const RangeRead& read) {
  digest::Sha256 digest;
  const PartialHashRanges ranges = partial_hash_ranges(size);
  auto feed = [&](std::uint64_t first, std::uint64_t last) -> Result<void> {
    const http::ByteRange range{first, last};
    auto body = checked_range_body(read(range), range, size);
    if (!body) return std::unexpected(body.error());
    digest.update(*body);
    return {};
  };
  if (size > 0) {
    if (auto first = feed(ranges.first_start, ranges.first_end); !first) return std::unexpected(first.error());
    if (ranges.second_end != 0) {
      if (auto second = feed(ranges.second_start, ranges.second_end); !second) return std::unexpected(second.error());
    }
  }
  return digest.hex();
}

PickedRangeReads pick_range_reads(std::string_view provider_key) {
  const auto service = services::pick(kHashRules, provider_key);
  return {std::string(provider_key), service ? &services::operations(*service).scan : nullptr};
}

Result<std::string> compute_partial_hash(const ScanFile& file, const PickedRangeReads& reads,
                                         std::string_view access_token) {
  if (!reads.role) return fail("Chunk hashing not implemented for provider: " + reads.provider_key);
  const auto open = reads.role->range_reads;
  if (!open) return fail("Chunk hashing not supported for " + reads.provider_key);
  const PartialHashRanges r = partial_hash_ranges(file.size);
  std::vector<http::ByteRange> ranges;
  if (file.size > 0) ranges.push_back({r.first_start, r.first_end});
  if (r.second_end != 0) ranges.push_back({r.second_start, r.second_end});
  auto read = open(access_token, file, ranges, &scan_cancel_flag());
  if (!read) return std::unexpected(read.error());
  return hash_file_ranges(file.size, *read);
}

Result<std::string> compute_partial_hash(const ScanFile& file, std::string_view provider_key,
                                         std::string_view access_token) {
  return compute_partial_hash(file, pick_range_reads(provider_key), access_token);
}

}  // namespace qd::chunk_hasher
