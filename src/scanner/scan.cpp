#include "scanner/scan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <exception>
#include <string>

#include "auth/token_refresh.h"
#include "chunk_hasher/partial_hash.h"
#include "logger/activity_log.h"
#include "platform/runtime/in_order.h"
#include "platform/runtime/runtime.h"
#include "records/credentials.h"
#include "records/scan_cancel.h"
#include "records/text_utils.h"
#include "scanner/attempt_loop.h"
#include "scanner/bucket_progress.h"
#include "scanner/events.h"
#include "scanner/listing.h"
#include "scanner/mega_scan.h"
#include "scanner/scan_context.h"
#include "scanner/selection.h"
#include "scanner/size_text.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using Listing = Result<std::vector<ScanFile>>;

// The services whose scan is a driver of their own (scanner/mega_scan.h), not the folder walk below.
constexpr services::NameRule kOwnScanRules[] = {
    {services::Match::contains, "mega", services::Service::mega},
};

constexpr logger::LogKind kHashFailed{logger::kWarn, logger::kScanner, "Hash Failed"};
// How often a wait for a listing or a hash looks at the cancel flag.
constexpr std::chrono::milliseconds kAnswerCancelPoll{50};

bool cancel_requested() {
  return scan_cancel_flag().load();
}

void send_status(const ScanContext& ctx, std::string status) {
  emit_scan_progress_event(ctx.app.get(), ScanProgress{ctx.scanned_files, ctx.scanned_folders, std::move(status),
                                                       ctx.failed_folders, ctx.failed_files});
}

void queue_folder(ScanContext& ctx, QueuedFolder folder) {
  if (!ctx.queued_folder_ids.insert(folder.id).second) return;
  ctx.folder_queue.push_back(std::move(folder));
  ++ctx.scanned_folders;
}

void use_record(ScanContext& ctx, StorageData record) {
  ctx.record = std::move(record);
  ctx.access_token = ctx.record.access_token;
}

// Runs `work` as a task of its own and waits for its answer, or for the cancel flag (looked at every
// kAnswerCancelPoll), whichever comes first; a flag already set runs nothing. The services' requests are
// handed the flag too and end within a moment, but the scan does not wait for that: it stops waiting at
// once and the task's late answer is dropped. `work` owns everything it uses, since it may outlive the scan.
// What it throws becomes `thrown_text`.
template <class T>
Result<T> await_unless_cancelled(std::function<Result<T>()> work, std::string thrown_text) {
  if (cancel_requested()) return fail(ErrorKind::cancelled, std::string(kScanCancelledText));
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> value;
  };
  auto outcome = std::make_shared<Outcome>();
  auto run = [outcome, work = std::move(work), thrown_text = std::move(thrown_text)] {
    Result<T> value = fail(thrown_text);
    try {
      value = work();
    } catch (const std::exception& e) {
      value = fail(e.what());
    } catch (...) {
    }
    std::lock_guard lock(outcome->mutex);
    outcome->value.emplace(std::move(value));
    outcome->done.notify_all();
  };
  try {
    runtime::spawn(run);
  } catch (...) {
    run();  // no thread to be had: run it here, uncancellable, rather than not at all
  }
  std::unique_lock lock(outcome->mutex);
  while (!outcome->value) {
    if (cancel_requested()) return fail(ErrorKind::cancelled, std::string(kScanCancelledText));
    outcome->done.wait_for(lock, kAnswerCancelPoll);
  }
  return std::move(*outcome->value);
}

// The listing of one folder, as a task the cancel flag stops the wait for; anything it throws becomes that
// folder's failure so the batch's other results are still used.
Listing await_listing(const ScanSteps& steps, const ScanContext& ctx, const QueuedFolder& folder) {
  return await_unless_cancelled<std::vector<ScanFile>>(
      [list = steps.list_folder, token = ctx.access_token, listing = ctx.listing, folder] {
        return list(token, listing, folder.id, folder.label);
      },
      "The folder listing ended unexpectedly");
}

Listing list_one(const ScanSteps& steps, const ScanContext& ctx, const QueuedFolder& folder) {
  if (!lists_whole_account(ctx.listing)) return await_listing(steps, ctx, folder);
  // The account's listing is the same for every folder: list it once per scan. The other folders of the
  // batch wait for it here; a cancel releases each of them at once.
  std::lock_guard lock(ctx.account_listing.mutex);
  if (ctx.account_listing.files) return *ctx.account_listing.files;
  auto listed = await_listing(steps, ctx, folder);
  if (listed) ctx.account_listing.files = *listed;
  return listed;
}

// A refresh between batches, as a task the cancel flag stops the wait for and cuts the request of.
Result<StorageData> refresh_during_scan(const ScanSteps& steps, const ScanContext& ctx) {
  return await_unless_cancelled<StorageData>(
      [refresh = steps.refresh_token, record = ctx.record, provider = ctx.provider] {
        return refresh(record, provider, &scan_cancel_flag());
      },
      "The token refresh ended unexpectedly");
}

// Lists one batch and takes its results in queue order. Returns false when the scan was cancelled: a
// listing was cut short by it (its folder went unlisted) or it was seen while the results were taken, which
// stops at once so that no group is sent after it.
bool run_batch(const ScanSteps& steps, ScanContext& ctx) {
  std::vector<QueuedFolder> batch;
  while (batch.size() < kBatchSize && !ctx.folder_queue.empty()) {
    batch.push_back(std::move(ctx.folder_queue.front()));
    ctx.folder_queue.pop_front();
  }
  send_status(ctx, batch.size() == 1 ? "Scanning: " + batch.front().label
                                     : "Scanning " + std::to_string(batch.size()) + " folders...");
  auto results = runtime::map_bounded(batch.size(), kBatchSize,
                                      [&](std::size_t i) { return list_one(steps, ctx, batch[i]); });
  bool complete = true;
  for (auto& result : results) {
    if (!result) {
      if (result.error().kind == ErrorKind::cancelled) {
        complete = false;
      } else {
        ++ctx.failed_folders;
        logger::log_event(logger::catalog::kFolderScanFailed, result.error().text);
      }
      continue;
    }
    for (auto& item : *result) {
      if (cancel_requested()) return false;
      if (item.is_folder) {
        queue_folder(ctx, QueuedFolder{std::move(item.id), std::move(item.path)});
        continue;
      }
      if (key_file(ctx, item) && ctx.scanned_files % 50 == 0) {
        send_status(ctx, "Scanning... (" + std::to_string(ctx.scanned_files) + " files)");
      }
    }
  }
  return complete;
}

// The fingerprint a "hash::" key of a file of `size` bytes rests on.
Fingerprint deep_fingerprint(std::uint64_t size) {
  return chunk_hasher::fingerprints_part_of(size) ? Fingerprint::first_last_512k : Fingerprint::exact;
}

// The deep phase's files in the order they are keyed: each size bucket of two or more files, in the map's
// order, its files in arrival order.
struct DeepOrder {
  struct Bucket {
    std::uint64_t size;
    std::uint32_t count;
  };
  std::vector<Bucket> buckets;
  std::vector<FileStore::Index> files;
};

DeepOrder deep_order(const ScanContext& ctx) {
  DeepOrder order;
  for (const auto& [size, bucket] : ctx.size_buckets) {
    if (bucket.count < 2) continue;
    order.buckets.push_back({size, bucket.count});
    for (auto i = bucket.head; i != FileStore::kNone; i = ctx.files.next(i)) order.files.push_back(i);
  }
  return order;
}

// The hash of one file as a job of its own: it owns what it uses, since a cancelled scan stops waiting for
// it, and one that has not begun when the cancel comes makes no read at all.
runtime::InOrderTasks<Result<std::string>>::Job hash_job(const ScanSteps& steps, const ScanContext& ctx,
                                                         ScanFile file) {
  return [hash_of = steps.partial_hash, file = std::move(file), reads = ctx.range_reads,
          token = ctx.access_token]() -> Result<std::string> {
    if (cancel_requested()) return fail(ErrorKind::cancelled, std::string(kScanCancelledText));
    try {
      return hash_of(file, reads, token);
    } catch (const std::exception& e) {
      return fail(e.what());
    } catch (...) {
      return fail("The file hash ended unexpectedly");
    }
  };
}

// Hashes every size bucket of two or more files with its BucketProgress, up to deep_reads_in_flight files at
// once across buckets, and takes the results in file order, so every event, count and log entry is the one
// a file-by-file pass gives. A file whose hash fails is logged and counted, and it joins no group, nor does
// the only file of its size. Returns false when the scan was cancelled: the cancel is looked at before each
// bucket and each file and while a hash is awaited, so no group follows it.
bool run_deep_phase(const ScanSteps& steps, ScanContext& ctx) {
  const DeepOrder order = deep_order(ctx);
  runtime::InOrderTasks<Result<std::string>> hashes(
      order.files.size(), steps.deep_reads_in_flight,
      [&](std::size_t n) { return hash_job(steps, ctx, ctx.files.file(order.files[n])); });
  std::size_t next = 0;
  for (const auto& bucket : order.buckets) {
    if (cancel_requested()) return false;
    BucketProgress progress("Deep hashing " + std::to_string(bucket.count) + " files of size " +
                                format_size(bucket.size) + "...",
                            bucket.count);
    send_status(ctx, progress.heading());
    for (std::uint32_t k = 0; k < bucket.count; ++k, ++next) {
      if (cancel_requested()) return false;
      auto hash = hashes.take(cancel_requested, kAnswerCancelPoll);
      if (!hash || cancel_requested() || (!*hash && hash->error().kind == ErrorKind::cancelled)) return false;
      const FileStore::Index i = order.files[next];
      if (*hash) {
        record_duplicate_and_emit(ctx.app.get(), ctx.duplicate_groups, "hash::" + **hash, i,
                                  deep_fingerprint(bucket.size));
      } else {
        ++ctx.failed_files;
        logger::log_event(kHashFailed, "Failed to hash " + ctx.files.file(i).path + ": " + hash->error().text);
      }
      if (auto status = progress.file_done()) send_status(ctx, std::move(*status));
    }
  }
  return true;
}

// start_scan calls received whose cancel flag was already cleared at receipt; each scan takes one.
std::atomic<std::uint64_t>& starts_cleared_at_receipt() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

bool take_start_cleared_at_receipt() {
  auto& count = starts_cleared_at_receipt();
  std::uint64_t now = count.load();
  while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {
  }
  return now > 0;
}

}  // namespace

void note_scan_start_received() {
  scan_cancel_flag().exchange(false);
  ++starts_cleared_at_receipt();
}

ScanSteps default_scan_steps() {
  ScanSteps s;
  s.open_credentials = records::open_record_credentials;
  s.refresh_token = auth::refresh_oauth_token_unless_cancelled;
  s.list_folder = [](std::string_view access_token, const PickedListing& listing, std::string_view folder_id,
                     std::string_view folder_label) {
    return list_folder_for_scan(access_token, listing, folder_id, folder_label);
  };
  s.partial_hash = [](const ScanFile& file, const chunk_hasher::PickedRangeReads& reads,
                      std::string_view access_token) {
    return chunk_hasher::compute_partial_hash(file, reads, access_token);
  };
  // MEGA's is the one driver of its own (kOwnScanRules).
  s.own_scan = [](std::shared_ptr<shell::AppHandle> app, StorageData record,
                  std::vector<std::string> selected_items, std::string scan_mode) {
    return scan_mega(std::move(app), std::move(record), std::move(selected_items), std::move(scan_mode));
  };
  return s;
}

Result<void> run_scan(const ScanSteps& steps, std::shared_ptr<shell::AppHandle> app, std::string provider,
                      std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                      std::string scan_mode) {
  const bool cleared_at_receipt = take_start_cleared_at_receipt();
  logger::log_event(logger::catalog::kScanStarted, "Started " + scan_mode + " scan on " + provider);
  if (!auth_data) return fail("No connection data provided");
  auto opened = steps.open_credentials(std::move(*auth_data));
  if (!opened) return std::unexpected(opened.error());
  // The flag is not yet this scan's (it is reset below), so the first refresh is not handed it.
  auto refreshed = steps.refresh_token(std::move(*opened), provider, nullptr);
  if (!refreshed) return std::unexpected(refreshed.error());

  ScanContext ctx;
  ctx.app = std::move(app);
  ctx.provider_key = records::unicode_lower(provider);
  ctx.provider = std::move(provider);
  ctx.deep = scan_mode == "deep";
  ctx.scan_mode = std::move(scan_mode);
  ctx.selected_items = std::move(selected_items);
  use_record(ctx, std::move(*refreshed));

  Selection selection = read_selection(ctx.selected_items);
  for (auto& folder : selection.folders) queue_folder(ctx, std::move(folder));
  ctx.selected_files = std::move(selection.files);
  send_status(ctx, "Starting scan...");
  // A cancel from before this start is forgotten; one after a received start must stay.
  if (!cleared_at_receipt) scan_cancel_flag().exchange(false);
  for (const auto& file : ctx.selected_files) key_file(ctx, file);

  if (services::pick(kOwnScanRules, ctx.provider_key)) {
    return steps.own_scan(ctx.app, ctx.record, ctx.selected_items, ctx.scan_mode);
  }
  // Each name-rule list is applied here once; the folders and files of the scan use what it picked.
  ctx.listing = pick_scan_listing(ctx.provider_key);
  ctx.range_reads = chunk_hasher::pick_range_reads(ctx.provider_key);

  // A cancel seen anywhere ends the scan with no further group: the page keeps what it was sent.
  auto cancelled = [&] {
    send_status(ctx, "Scan cancelled.");
    return Result<void>{};
  };
  while (!ctx.folder_queue.empty()) {
    if (cancel_requested()) return cancelled();
    if (auto renewed = refresh_during_scan(steps, ctx)) use_record(ctx, std::move(*renewed));
    if (cancel_requested()) return cancelled();
    if (!run_batch(steps, ctx)) return cancelled();
  }
  if (ctx.deep && !run_deep_phase(steps, ctx)) return cancelled();
  if (cancel_requested()) return cancelled();
  flush_duplicate_groups(ctx.app.get(), ctx.duplicate_groups);
  send_status(ctx, "Scan completed.");
  return {};
}

Result<void> run_scan(std::shared_ptr<shell::AppHandle> app, std::string provider,
                      std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                      std::string scan_mode) {
  return run_scan(default_scan_steps(), std::move(app), std::move(provider), std::move(auth_data),
                  std::move(selected_items), std::move(scan_mode));
}

}  // namespace qd::scanner
