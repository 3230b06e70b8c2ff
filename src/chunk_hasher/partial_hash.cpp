#include "chunk_hasher/partial_hash.h"

#include "records/credentials.h"
#include "chunk_hasher/sha256.h"
#include "platform/ftp/blocking_task.h"
#include "scanner/provider_key.h"
#include "services/azure_blob/delete.h"
#include "services/azure_blob/range_read.h"
#include "services/nextcloud/range_read.h"
#include "services/pcloud/range_read.h"

namespace qd::chunk_hasher {
namespace {

Error read_failed(std::string text) { return Error{ErrorKind::permanent, std::move(text), {}}; }

Result<std::string> hash_nextcloud(const ScanFile& file, std::string_view access_token) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail("Invalid Nextcloud credentials");
  const services::nextcloud::DavAccount account{packed->first, packed->middle, packed->last};
  return hash_file_ranges(file.size, [&](http::ByteRange range) {
    return services::nextcloud::read_nextcloud_range(account, file.id, range);
  });
}

// Both ranges come in one blocking task; each is checked like any other range reply, so a short or long
// read fails this file's hash.
Result<std::string> hash_azure(const ScanFile& file, std::string_view access_token) {
  auto parts = services::azure_blob::split_azure_item_id(file.id);
  if (!parts) return fail("Invalid Azure item ID");
  if (file.size == 0) return hash_file_ranges(0, {});
  const PartialHashRanges r = partial_hash_ranges(file.size);
  auto read = net::run_blocking_task([token = std::string(access_token), parts = std::move(*parts), r] {
    return services::azure_blob::download_azure_blob_ranges(token, parts.first, parts.second, r.first_start,
                                                            r.first_end, r.second_start, r.second_end);
  });
  if (!read) return std::unexpected(read.error());
  return hash_file_ranges(file.size, [&](http::ByteRange range) -> Result<http::Response> {
    http::Response reply;
    reply.status = 206;
    reply.body = range.first == r.first_start ? std::move(read->first) : std::move(read->second);
    return reply;
  });
}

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
  Sha256 digest;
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

Result<std::string> compute_partial_hash(const ScanFile& file, std::string_view provider_key,
                                         std::string_view access_token) {
  using scanner::contains;
  const std::string key(provider_key);
  if (contains(provider_key, "azure")) return hash_azure(file, access_token);
  if (contains(provider_key, "nextcloud")) return hash_nextcloud(file, access_token);
  if (contains(provider_key, "pcloud")) {
    return hash_file_ranges(file.size, services::pcloud::pcloud_range_reader(std::string(access_token), file.id));
  }
  if (provider_key == "ftp" || provider_key == "sftp" || scanner::names_google_cloud_storage(provider_key)) {
    return fail("Chunk hashing not supported for " + key);
  }
  return fail("Chunk hashing not implemented for provider: " + key);
}

}  // namespace qd::chunk_hasher
