#pragma once
// Duplicate grouping: the files of one scan grouped by key, each group sent to the page as
// "duplicate-found" when it reaches two files and again whenever it has doubled since its last sending,
// and a closing pass that sends every group whose final state the page has not seen.
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/shell/page_call.h"
#include "scanner/file_store.h"
#include "scanner/index_table.h"

namespace qd::scanner {

// What a file's group key rests on, as far as the page must know: a partial fingerprint may group files
// that differ in the bytes it leaves out. A group is partial once any of its files was keyed so.
enum class Fingerprint : std::uint8_t {
  exact,            // a service's hash, a fingerprint of the whole file, or name and size
  first_last_512k,  // the first and last 512 KiB of a file above 1 MiB
  first_1m,         // the first 1 MiB of a file above 1 MiB (MEGA)
};

// The group record's partial_match text: "", "first_last_512k" or "first_1m".
std::string_view partial_match_text(Fingerprint fingerprint);

// duplicate_groups and emitted_counts of one scan: key -> the group's files in arrival order, and the
// file count at the group's last sending (0: never sent). Groups only grow. The files themselves live in
// the scan's FileStore, which must outlive this.
class DuplicateGroups {
 public:
  struct Group {
    const char* key;
    std::uint32_t key_len;
    FileStore::Index head;
    FileStore::Index tail;
    std::uint32_t count;
    std::uint32_t emitted;  // count at the last sending; 0 when never sent
    Fingerprint fingerprint;
  };

  explicit DuplicateGroups(FileStore& files) : files_(files) {}
  DuplicateGroups(const DuplicateGroups&) = delete;
  DuplicateGroups& operator=(const DuplicateGroups&) = delete;

  // Appends a stored file (not yet in any group or bucket) to the group of `key` and returns the group; a
  // partial `fingerprint` marks the group partial for good.
  Group& append(std::string_view key, FileStore::Index file, Fingerprint fingerprint = Fingerprint::exact);
  std::string_view key(const Group& g) const { return {g.key, g.key_len}; }
  const std::deque<Group>& groups() const { return groups_; }
  FileStore& files() { return files_; }
  const FileStore& files() const { return files_; }

 private:
  FileStore& files_;
  TextArena keys_;
  std::deque<Group> groups_;
  IndexTable by_key_;
};

// Adds the stored `file` to its group under `key` and sends the group when it now holds 2 files, was never
// sent, or holds at least twice the files of its last sending; name and size then come from this file.
// `fingerprint` is what the key of this file rests on.
void record_duplicate_and_emit(shell::AppHandle* app, DuplicateGroups& groups, std::string_view key,
                               FileStore::Index file, Fingerprint fingerprint = Fingerprint::exact);
// The same for a file not yet stored: it is copied into the groups' store first.
void record_duplicate_and_emit(shell::AppHandle* app, DuplicateGroups& groups, std::string_view key,
                               const ScanFile& file, Fingerprint fingerprint = Fingerprint::exact);

// The closing pass of a completed scan: sends every group of 2 or more files whose last sending had fewer
// files, with name and size of its first file. Emitted counts are left as they are.
void flush_duplicate_groups(shell::AppHandle* app, const DuplicateGroups& groups);

// One DuplicateFile per file of the chain starting at `head`, in order: id, path and the shown date.
std::vector<DuplicateFile> build_duplicate_entries(const FileStore& files, FileStore::Index head);

}  // namespace qd::scanner
