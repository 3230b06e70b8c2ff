#pragma once
// Atomic replacement of a file: the new content is written to a temporary file in the same folder, flushed
// to disk and renamed over the target, then the folder is flushed. On any failure the temporary file is
// removed and the old file is left as it was.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qd::fs {

// Returns nothing on success, or an error text naming what failed (open, write, flush or rename) with the
// system's reason.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                   mode_t mode = 0600);

// Removes the temporary files that write_file_atomic of `target` left behind when the process was killed
// mid-write: only regular files named like its own (".<name>.tmp-" and six letters or digits), only in the
// target's folder. Call it before this process writes `target`. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

namespace testing {
// Makes the next rename of write_file_atomic fail (EIO), so tests can check that the old file survives.
void fail_next_rename();
}  // namespace testing

}  // namespace qd::fs
