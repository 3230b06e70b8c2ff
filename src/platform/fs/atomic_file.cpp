#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace qd::fs {
namespace {

std::atomic<bool> g_fail_next_rename{false};

std::string reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// A temporary file is ".<name>.tmp-" and the six letters or digits that mkstemp puts for these.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::string_view kRandomPart = "XXXXXX";

std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryMark);
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = temporary_prefix(target);
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kRandomPart.size() || !name.starts_with(prefix)) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c); }))
      continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code rm_ec;
    if (std::filesystem::remove(it->path(), rm_ec)) ++removed;
  }
  return removed;
}

namespace testing {
void fail_next_rename() { g_fail_next_rename = true; }
}  // namespace testing

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                   mode_t mode) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  std::string tmpl = (dir / (temporary_prefix(target) + std::string(kRandomPart))).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(reason("cannot create a temporary file", errno));
  auto fail = [&](const char* what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(reason(what, err));
  };
  if (::fchmod(fd, mode) != 0) return fail("cannot set the file mode");
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write the file");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush the file");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(reason("cannot close the file", err));
  }
  int rc = g_fail_next_rename.exchange(false) ? (errno = EIO, -1) : ::rename(tmpl.c_str(), target.c_str());
  if (rc != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(reason("cannot replace the file", err));
  }
  // The rename is durable only once the folder itself is flushed.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qd::fs
