#pragma once
// The files one scan has taken, each stored once in a compact form: the texts that groups, events and
// hashing read (id, path, name and the shown date) packed into large blocks, plus a fixed record of 32
// bytes per file. Groups and size buckets link their files through the record's `next` field, so they
// hold no copies. Indices stay valid for the life of the store.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "records/scan_file.h"

namespace qd::scanner {

// Append-only storage for texts; what it hands out never moves.
class TextArena {
 public:
  // Copies the pieces one after the other and returns where the first begins.
  const char* copy(std::initializer_list<std::string_view> pieces);

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

class FileStore {
 public:
  using Index = std::uint32_t;
  static constexpr Index kNone = UINT32_MAX;

  // Stores the file and returns its index, the count before the call. The shown date (the first 10
  // characters of `modified`) is kept instead of the whole text. Throws std::length_error past 2^32 - 2
  // files or for a name longer than 8 MiB.
  Index add(const ScanFile& file);
  std::size_t count() const { return records_.size(); }

  std::string_view id(Index i) const;
  std::string_view path(Index i) const;
  std::string_view name(Index i) const;
  std::string_view date(Index i) const;
  std::uint64_t size(Index i) const { return records_[i].size; }
  // The link to the next file of the same group or bucket; kNone at the end.
  Index next(Index i) const { return records_[i].next; }
  void set_next(Index i, Index next) { records_[i].next = next; }

  // The file as hashing and deletion need it: id, name, path, size; `modified` is the shown date; no hash.
  ScanFile file(Index i) const;

 private:
  struct Record {
    const char* text;  // id, path, then the name unless it ends the path, then the date
    std::uint64_t size;
    std::uint32_t id_len;
    std::uint32_t path_len;
    std::uint32_t name_len : 23;
    std::uint32_t name_in_path : 1;  // the name is the last name_len bytes of the path
    std::uint32_t date_len : 8;
    Index next;
  };
  static_assert(sizeof(Record) == 32);

  TextArena arena_;
  std::deque<Record> records_;  // a deque grows without copying and without doubling its footprint
};

}  // namespace qd::scanner
