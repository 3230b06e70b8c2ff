#include "scanner/scan_context.h"

#include <charconv>

namespace qd::scanner {

void append_fast_key(std::string& out, std::string_view name, std::uint64_t size) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  out.append(name).append("::").append(digits, end);
}

bool key_file(ScanContext& ctx, const ScanFile& file) {
  if (file.id.empty()) {
    ++ctx.scanned_files;
    return true;
  }
  const auto candidate = static_cast<IndexTable::Index>(ctx.files.count());
  auto [index, inserted] =
      ctx.taken_ids.find_or_insert(file.id, candidate, [&](IndexTable::Index i) { return ctx.files.id(i); });
  if (!inserted) return false;
  ctx.files.add(file);  // at `candidate`, which the table now refers to
  ++ctx.scanned_files;

  shell::AppHandle* app = ctx.app.get();
  if (!ctx.deep) {
    ctx.key_scratch.clear();  // reused, so keying a file allocates nothing once the scan is warm
    append_fast_key(ctx.key_scratch, file.name, file.size);
    record_duplicate_and_emit(app, ctx.duplicate_groups, ctx.key_scratch, index);
  } else if (file.hash && !file.hash->empty()) {
    record_duplicate_and_emit(app, ctx.duplicate_groups, *file.hash, index);
  } else if (file.without_content) {
    // Counted as scanned; a read of its content would only fail, so it stays out of the size buckets.
  } else {
    SizeBucket& bucket = ctx.size_buckets[file.size];
    if (bucket.count == 0) {
      bucket.head = index;
    } else {
      ctx.files.set_next(bucket.tail, index);
    }
    bucket.tail = index;
    ++bucket.count;
  }
  return true;
}

}  // namespace qd::scanner
