#include "scanner/grouping.h"

#include <string>

#include "scanner/events.h"
#include "scanner/size_text.h"

namespace qd::scanner {
namespace {

DuplicateGroup make_group(const DuplicateGroups& groups, const DuplicateGroups::Group& g, FileStore::Index shown) {
  const FileStore& files = groups.files();
  DuplicateGroup out;
  out.hash = std::string(groups.key(g));
  out.name = std::string(files.name(shown));
  out.size = format_size(files.size(shown));
  out.size_bytes = files.size(shown);
  out.files = build_duplicate_entries(files, g.head);
  out.partial_match = std::string(partial_match_text(g.fingerprint));
  return out;
}

}  // namespace

std::string_view partial_match_text(Fingerprint fingerprint) {
  switch (fingerprint) {
    case Fingerprint::first_last_512k:
      return "first_last_512k";
    case Fingerprint::first_1m:
      return "first_1m";
    case Fingerprint::exact:
      break;
  }
  return "";
}

DuplicateGroups::Group& DuplicateGroups::append(std::string_view key, FileStore::Index file,
                                                Fingerprint fingerprint) {
  const auto candidate = static_cast<IndexTable::Index>(groups_.size());
  auto key_of = [this](IndexTable::Index i) { return this->key(groups_[i]); };
  // The candidate is pushed before the table may look at it again.
  auto [index, inserted] = by_key_.find_or_insert(key, candidate, key_of);
  files_.set_next(file, FileStore::kNone);
  if (inserted) {
    groups_.push_back(
        Group{keys_.copy({key}), static_cast<std::uint32_t>(key.size()), file, file, 1, 0, fingerprint});
    return groups_.back();
  }
  Group& g = groups_[index];
  if (fingerprint != Fingerprint::exact) g.fingerprint = fingerprint;
  files_.set_next(g.tail, file);
  g.tail = file;
  ++g.count;
  return g;
}

void record_duplicate_and_emit(shell::AppHandle* app, DuplicateGroups& groups, std::string_view key,
                               FileStore::Index file, Fingerprint fingerprint) {
  DuplicateGroups::Group& g = groups.append(key, file, fingerprint);
  const std::uint32_t n = g.count;
  if (n < 2) return;
  if (g.emitted != 0 && n != 2 && n < 2 * static_cast<std::uint64_t>(g.emitted)) return;
  if (app) emit_duplicate_group_event(app, make_group(groups, g, file));
  g.emitted = n;  // stored even when the sending failed, so the same state is not sent again
}

void record_duplicate_and_emit(shell::AppHandle* app, DuplicateGroups& groups, std::string_view key,
                               const ScanFile& file, Fingerprint fingerprint) {
  record_duplicate_and_emit(app, groups, key, groups.files().add(file), fingerprint);
}

void flush_duplicate_groups(shell::AppHandle* app, const DuplicateGroups& groups) {
  if (!app) return;
  for (const auto& g : groups.groups()) {
    if (g.count < 2 || g.emitted >= g.count) continue;
    emit_duplicate_group_event(app, make_group(groups, g, g.head));
  }
}

std::vector<DuplicateFile> build_duplicate_entries(const FileStore& files, FileStore::Index head) {
  std::vector<DuplicateFile> out;
  for (auto i = head; i != FileStore::kNone; i = files.next(i)) {
    out.push_back(DuplicateFile{std::string(files.id(i)), std::string(files.path(i)), std::string(files.date(i))});
  }
  return out;
}

}  // namespace qd::scanner
