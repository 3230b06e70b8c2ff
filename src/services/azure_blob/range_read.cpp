#include "services/azure_blob/range_read.h"

namespace qd::services::azure_blob {

Result<BlobRanges> download_azure_blob_ranges(std::string_view credential_text, std::string_view container,
                                              std::string_view blob, std::uint64_t first_start,
                                              std::uint64_t first_end, std::uint64_t second_start,
                                              std::uint64_t second_end, const BlobService& service) {
  auto account = read_azure_credential(credential_text);
  if (!account) return std::unexpected(std::move(account.error()));
  auto client = blob_client(*account, service);
  if (!client) return std::unexpected(std::move(client.error()));
  BlobRanges ranges;
  auto first = client->get_blob_range(container, blob, {first_start, first_end});
  if (!first) return std::unexpected(std::move(first.error()));
  ranges.first = std::move(*first);
  if (second_end != 0) {
    auto second = client->get_blob_range(container, blob, {second_start, second_end});
    if (!second) return std::unexpected(std::move(second.error()));
    ranges.second = std::move(*second);
  }
  return ranges;
}

}  // namespace qd::services::azure_blob
