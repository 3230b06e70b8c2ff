#pragma once
// run_scan, the body of start_scan: walks the selected folders of one account breadth-first, listing up to
// five folders at a time, keys every file (fast: name and size; deep: a content hash), sends the groups as
// they form and the progress as it goes, and ends with "Scan completed." or "Scan cancelled.".
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunk_hasher/partial_hash.h"
#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"
#include "records/records.h"
#include "records/scan_file.h"
#include "scanner/listing.h"

namespace qd::scanner {

// At most this many folder listings run at once; the next batch starts when the whole batch has ended.
inline constexpr std::size_t kBatchSize = 5;

// At most this many deep-phase content reads run at once per scan; their results are still taken in file
// order, so only the waiting overlaps.
inline constexpr std::size_t kDeepReadsInFlight = 4;

// What the scan calls outside itself. default_scan_steps() gives the product's; tests replace pieces.
struct ScanSteps {
  // Opens the record's sealed credential fields.
  std::function<Result<StorageData>(StorageData)> open_credentials;
  // Renews an OAuth token that expires within 300 seconds; a record without one comes back unchanged. While
  // `cancel` (may be null) is set it sends nothing, or cuts its request off, and fails.
  std::function<Result<StorageData>(StorageData, std::string_view provider, const std::atomic<bool>* cancel)>
      refresh_token;
  // One folder listing (list_folder_for_scan) by the listing the scan picked once; called from up to five
  // threads at once.
  std::function<Result<std::vector<ScanFile>>(std::string_view access_token, const PickedListing& listing,
                                              std::string_view folder_id, std::string_view folder_label)>
      list_folder;
  // The deep scan's fingerprint of one file (compute_partial_hash) by the ranged reads the scan picked once;
  // called from up to deep_reads_in_flight threads at once.
  std::function<Result<std::string>(const ScanFile&, const chunk_hasher::PickedRangeReads& reads,
                                    std::string_view access_token)>
      partial_hash;
  // How many partial_hash calls the deep phase keeps running at once (at least 1).
  std::size_t deep_reads_in_flight = kDeepReadsInFlight;
  // The scan of a service with a driver of its own (MEGA), handed the selection as received.
  std::function<Result<void>(std::shared_ptr<shell::AppHandle>, StorageData, std::vector<std::string>,
                             std::string)>
      own_scan;
};

// The product's services: the record opened by records::open_record_credentials,
// auth::refresh_oauth_token_unless_cancelled, list_folder_for_scan, compute_partial_hash, and the own scan
// of the service's row (MEGA's).
ScanSteps default_scan_steps();

// Called with each start_scan as it is received, on the thread that takes page calls in their order (so in
// order with cancel_scan): forgets a cancel from before it there and then, and the scan it starts clears
// the flag no more. A Stop Scan sent after the start therefore wins even when it arrives before the scan's
// task has begun. A scan started without this call forgets earlier cancels when it starts.
void note_scan_start_received();

// Logs "Scan Started", fails with "No connection data provided" without a record, with the text of a
// record that cannot be opened, or with the first token refresh's error. Otherwise succeeds once the scan
// has ended, also when cancelled; every event has been sent by then. A cancel seen anywhere (before a
// batch, while a batch's results are taken, before or after a file's hash) ends the scan with "Scan
// cancelled." and no further group. The scan stops waiting at once, and every request it has in flight (the
// listings, the ranged reads of the deep phase, a token refresh between batches) is cut off with its
// connection within a moment, also when the server has stopped answering. A failed
// listing ("Folder Scan Failed") or hash ("Hash Failed") is logged, counted in every progress event and
// skipped.
Result<void> run_scan(const ScanSteps& steps, std::shared_ptr<shell::AppHandle> app, std::string provider,
                      std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                      std::string scan_mode);

// The same with default_scan_steps(); the start_scan body.
Result<void> run_scan(std::shared_ptr<shell::AppHandle> app, std::string provider,
                      std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                      std::string scan_mode);

}  // namespace qd::scanner
