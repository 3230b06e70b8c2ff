// The Azure Blob listings (containers and blobs) and the date text of a listed blob.
// Promises: a page marker is never empty; a blob's date is empty or "YYYY-MM-DD H:MM:SS.0 +00:00:00" with
// a valid calendar date in its first ten characters, the part the results show.
#include <chrono>

#include "fuzz_check.h"
#include "platform/azure/blob_client.h"
#include "services/azure_blob/scan_listing.h"

namespace {

bool is_listing_date(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (t[i] < '0' || t[i] > '9') return false;
  auto n = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::chrono::year_month_day date{std::chrono::year{n(0, 4)}, std::chrono::month{static_cast<unsigned>(n(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(n(8, 2))}};
  return date.ok() && t.ends_with(".0 +00:00:00");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = qd::fuzz::as_text(data, size);
  if (auto containers = qd::azure::parse_container_page(body))
    QD_FUZZ_CHECK(!containers->next_marker || !containers->next_marker->empty());
  if (auto blobs = qd::azure::parse_blob_page(body)) {
    QD_FUZZ_CHECK(!blobs->next_marker || !blobs->next_marker->empty());
    for (const auto& blob : blobs->blobs) {
      if (!blob.last_modified) continue;
      const auto shown = qd::services::azure_blob::format_last_modified(*blob.last_modified);
      QD_FUZZ_CHECK(shown.empty() || is_listing_date(shown));
    }
  }
  // The date reader on the raw input too: most inputs never reach it through a listing.
  const auto shown = qd::services::azure_blob::format_last_modified(body);
  QD_FUZZ_CHECK(shown.empty() || is_listing_date(shown));
  return 0;
}
