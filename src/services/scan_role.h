#pragma once
// What a service offers the scan engine: the scan listing, whether one listing answers the whole account, and the deep scan's content fingerprint. A field left empty means the service does not offer it.
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/page_sender.h"
#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"
#include "records/records.h"
#include "records/scan_file.h"
#include "services/node_tree_source.h"

namespace qd::services {

// What the scan engine hands a listing besides the account's texts.
struct ScanListingEngine {
  // The sender of a paged REST listing: each page through the request throttle and the attempt loop, with
  // the service's texts for a request that never got a reply and for a refused one ("... HTTP 404 ..."),
  // and the service's test of a refused reply that is its rate limit, waited out like a 429 (empty: none).
  std::function<http::PageSender(std::string_view connection_text, std::string_view status_prefix,
                                 std::function<bool(const http::Response&)> rate_limited)>
      rest_page_sender;
  // The scan's cancel flag, handed to every request and wait of the listing.
  const std::atomic<bool>* cancel = nullptr;
};

// The direct children of one folder, from the opened access-token text; the service reads its own
// credential from it and fails with its own text when it cannot.
using ScanListing = Result<std::vector<ScanFile>> (*)(std::string_view access_token,
                                                      std::string_view folder_id,
                                                      std::string_view folder_label,
                                                      const ScanListingEngine& engine);

// One ranged read of a file: the reply with whatever status, or a transport failure.
using RangeRead = std::function<Result<http::Response>(http::ByteRange)>;

// The ranged reads of one file for the deep scan's fingerprint. `ranges` are those the hasher will then ask
// for, in order (none for an empty file), so a service that fetches them all at once may do so here. Every
// request of the reads is handed `cancel` (may be null), so that a set flag cuts it off.
using RangeReads = Result<RangeRead> (*)(std::string_view access_token, const ScanFile& file,
                                         std::span<const http::ByteRange> ranges,
                                         const std::atomic<bool>* cancel);

struct ScanRole {
  ScanListing list_folder = nullptr;
  // The listing answers every file of the account whatever folder it is asked for (so a scan lists once).
  bool lists_whole_account = false;
  RangeReads range_reads = nullptr;
  // Set instead of list_folder where the scan walks the account's whole node tree.
  NodeTreeSource node_tree{};
};

}  // namespace qd::services
