/*
 * Reads up to two byte ranges of a blob for the scan's partial hash. open_scan_range_reads splits
 * the item id and fetches both ranges in one blocking task through download_azure_blob_ranges. It
 * then returns a reader that serves the fetched bodies as 206 replies, with no further requests.
 */
#include "services/azure_blob/range_read.h"

#include <memory>

#include "platform/ftp/blocking_task.h"
#include "services/azure_blob/delete.h"

namespace qd::services::azure_blob {

Result<BlobRanges> download_azure_blob_ranges(std::string_view credential_text, std::string_view container,
                                              std::string_view blob, std::uint64_t first_start,
                                              std::uint64_t first_end, std::uint64_t second_start,
                                              std::uint64_t second_end, const BlobService& service,
                                              const std::atomic<bool>* cancel) {
  // The credential is read before any client is built, so a malformed one sends nothing.
  auto account = read_azure_credential(credential_text);
  if (!account) return std::unexpected(std::move(account.error()));
  auto client = blob_client(*account, service, cancel);
  if (!client) return std::unexpected(std::move(client.error()));
  BlobRanges ranges;
  auto first = client->get_blob_range(container, blob, {first_start, first_end});
  if (!first) return std::unexpected(std::move(first.error()));
  ranges.first = std::move(*first);
  // A second_end of 0 means there is no second range, so a second range ending at byte 0 is never
  // read. With (0,4,15,20), two requests go out: bytes=0-4, then bytes=15-20.
  if (second_end != 0) {
    auto second = client->get_blob_range(container, blob, {second_start, second_end});
    if (!second) return std::unexpected(std::move(second.error()));
    ranges.second = std::move(*second);
  }
  return ranges;
}

Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange> ranges,
                                        const std::atomic<bool>* cancel) {
  auto parts = split_azure_item_id(file.id);
  if (!parts) return fail("Invalid Azure item ID");
  // No ranges, as for an empty file, gives a default RangeRead and sends no request.
  if (ranges.empty()) return RangeRead{};
  const http::ByteRange first = ranges[0];
  // Only the first two ranges are read. A missing second range becomes {0,0}, which the download
  // skips.
  const http::ByteRange second = ranges.size() > 1 ? ranges[1] : http::ByteRange{0, 0};
  auto read = net::run_blocking_task(
      [token = std::string(access_token), parts = std::move(*parts), first, second, cancel] {
        return download_azure_blob_ranges(token, parts.first, parts.second, first.first, first.last,
                                          second.first, second.last, {}, cancel);
      });
  if (!read) return std::unexpected(read.error());
  auto bodies = std::make_shared<BlobRanges>(std::move(*read));
  return RangeRead([bodies, first](http::ByteRange range) -> Result<http::Response> {
    http::Response reply;
    reply.status = 206;
    // A range that starts where the first did gets the first body, and any other range gets the
    // second. The body is moved into the reply, so each range is expected to be read once.
    reply.body = range.first == first.first ? std::move(bodies->first) : std::move(bodies->second);
    return reply;
  });
}

}  // namespace qd::services::azure_blob
