#pragma once
// The working state of one scan, owned by run_scan for the scan's duration, and the keying rule that
// takes each listed file into it.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chunk_hasher/partial_hash.h"
#include "platform/shell/page_call.h"
#include "records/records.h"
#include "records/scan_file.h"
#include "scanner/file_store.h"
#include "scanner/grouping.h"
#include "scanner/index_table.h"
#include "scanner/listing.h"

namespace qd::scanner {

// Deep mode: the files of one size that had no service hash, chained through the store in arrival order.
struct SizeBucket {
  FileStore::Index head = FileStore::kNone;
  FileStore::Index tail = FileStore::kNone;
  std::uint32_t count = 0;
};

// The answer of a listing that covers the whole account (lists_whole_account), kept for the scan's later
// folders: the first listing that succeeds is the one used; until then each folder asks again.
struct AccountListing {
  std::mutex mutex;  // held while listing, so folders of one batch wait for the first answer
  std::optional<std::vector<ScanFile>> files;
};

struct ScanContext {
  ScanContext() = default;
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;

  std::shared_ptr<shell::AppHandle> app;
  std::string provider;      // as received
  std::string provider_key;  // lower-cased; every name rule is applied to it
  PickedListing listing;     // picked once by run_scan, used by every folder's listing
  chunk_hasher::PickedRangeReads range_reads;  // picked once by run_scan, used by every file's hash
  std::string scan_mode;     // as received
  bool deep = false;         // scan_mode is exactly "deep"
  std::vector<std::string> selected_items;
  StorageData record;        // replaced when a token refresh gives a new one
  std::string access_token;  // the record's accessToken, renewed with it
  std::uint64_t scanned_files = 0;
  std::uint64_t scanned_folders = 0;
  std::uint64_t failed_folders = 0;  // listings that failed (not cancelled)
  std::uint64_t failed_files = 0;    // deep-phase hashes that failed (not cancelled)
  std::deque<QueuedFolder> folder_queue;
  // Every folder id queued in this scan: a server that lists a folder again (a cycle, a repeated
  // selection) cannot make the scan list it twice or walk forever.
  std::unordered_set<std::string> queued_folder_ids;
  std::vector<ScanFile> selected_files;

  FileStore files;  // every file taken into the scan, once
  IndexTable taken_ids;
  std::unordered_map<std::uint64_t, SizeBucket> size_buckets;
  DuplicateGroups duplicate_groups{files};
  std::string key_scratch;  // the fast key being built
  mutable AccountListing account_listing;  // used by the listing threads of a batch
};

// Appends "{name}::{size}", the group key of a fast scan, to `out`.
void append_fast_key(std::string& out, std::string_view name, std::uint64_t size);

// The keying rule for one file (not a folder). A file whose id was already taken is skipped (false); any
// other is counted (true). A file with an empty id is counted but joins no group, since it cannot be told
// apart from another. Otherwise: fast mode groups it under fast_key; deep mode groups it under its service
// hash, or, when it has none (or an empty one), puts it into the bucket of its size for the deep phase.
bool key_file(ScanContext& ctx, const ScanFile& file);

}  // namespace qd::scanner
