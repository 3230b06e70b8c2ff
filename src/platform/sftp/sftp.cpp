#include "platform/sftp/sftp.h"

#include <array>

namespace qd::sftp {
namespace {

// A name longer than this is not a name any file system gives; the read then fails as a whole.
constexpr std::size_t kMaxName = 64 * 1024;
constexpr std::size_t kMaxPath = 64 * 1024;

struct CloseHandle {
  LIBSSH2_SESSION* session;
  detail::Waiter waiter;
  void operator()(LIBSSH2_SFTP_HANDLE* handle) const {
    waiter.finish(session, [handle] { return libssh2_sftp_closedir(handle); });
  }
};

unsigned int length_of(std::string_view text) {
  return static_cast<unsigned int>(text.size());
}

}  // namespace

std::string_view status_text(unsigned long code) {
  static constexpr std::array<std::string_view, 22> kTexts = {
      "OK",
      "End of file",
      "No such file",
      "Permission denied",
      "Failure",
      "Bad message",
      "No connection",
      "Connection lost",
      "Operation unsupported",
      "Invalid handle",
      "No such path",
      "File already exists",
      "Write protected",
      "No media",
      "No space on the file system",
      "Quota exceeded",
      "Unknown principal",
      "Lock conflict",
      "Directory not empty",
      "Not a directory",
      "Invalid file name",
      "Link loop",
  };
  return code < kTexts.size() ? kTexts[code] : std::string_view("Unknown SFTP status");
}

Result<Sftp> Sftp::start(const Session& session) {
  LIBSSH2_SESSION* s = session.native();
  auto sftp = session.waiter().run_for<LIBSSH2_SFTP>(s, [s] { return libssh2_sftp_init(s); });
  if (!sftp) return std::unexpected(sftp.error());
  if (!*sftp) return fail(ErrorKind::retryable, ssh_error_text(s, session.reply_timeout()));
  return Sftp(s, *sftp, session.waiter());
}

bool Sftp::last_failure_is_status() const {
  return libssh2_session_last_errno(session_) == LIBSSH2_ERROR_SFTP_PROTOCOL;
}

std::unexpected<Error> Sftp::last_failure() const {
  if (!last_failure_is_status()) return fail(ErrorKind::retryable, ssh_error_text(session_, reply_timeout_));
  const unsigned long code = libssh2_sftp_last_error(sftp_.get());
  const ErrorKind kind =
      code == LIBSSH2_FX_NO_SUCH_FILE || code == LIBSSH2_FX_NO_SUCH_PATH       ? ErrorKind::not_found
      : code == LIBSSH2_FX_CONNECTION_LOST || code == LIBSSH2_FX_NO_CONNECTION ? ErrorKind::retryable
                                                                               : ErrorKind::permanent;
  return fail(kind, "[SFTP(" + std::to_string(code) + ")] " + std::string(status_text(code)));
}

Result<std::optional<std::vector<DirEntry>>> Sftp::read_dir(std::string_view path) {
  auto opened = waiter().run_for<LIBSSH2_SFTP_HANDLE>(session_, [&] {
    return libssh2_sftp_open_ex(sftp_.get(), path.data(), length_of(path), 0, 0, LIBSSH2_SFTP_OPENDIR);
  });
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<LIBSSH2_SFTP_HANDLE, CloseHandle> handle(*opened, CloseHandle{session_, waiter()});
  if (!handle) {
    if (last_failure_is_status()) return std::nullopt;
    return last_failure();
  }
  std::vector<DirEntry> entries;
  std::vector<char> name(kMaxName);
  for (;;) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    auto read = waiter().run(session_, [&] {
      return libssh2_sftp_readdir_ex(handle.get(), name.data(), name.size(), nullptr, 0, &attrs);
    });
    if (!read) return std::unexpected(read.error());
    const int n = *read;
    if (n == 0) break;
    if (n < 0) {
      if (last_failure_is_status()) return std::nullopt;
      return last_failure();
    }
    DirEntry entry;
    entry.name.assign(name.data(), static_cast<std::size_t>(n));
    if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) entry.size = attrs.filesize;
    if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) entry.permissions = attrs.permissions;
    if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) entry.modified = attrs.mtime;
    entries.push_back(std::move(entry));
  }
  return std::optional(std::move(entries));
}

Result<std::string> Sftp::real_path(std::string_view path) {
  std::vector<char> target(kMaxPath);
  auto resolved = waiter().run(session_, [&] {
    return libssh2_sftp_symlink_ex(sftp_.get(), path.data(), length_of(path), target.data(),
                                   static_cast<unsigned int>(target.size()), LIBSSH2_SFTP_REALPATH);
  });
  if (!resolved) return std::unexpected(resolved.error());
  const int n = *resolved;
  if (n < 0) return last_failure();
  return std::string(target.data(), static_cast<std::size_t>(n));
}

Result<void> Sftp::remove(std::string_view path) {
  auto removed = waiter().run(session_, [&] { return libssh2_sftp_unlink_ex(sftp_.get(), path.data(), length_of(path)); });
  if (!removed) return std::unexpected(removed.error());
  if (*removed != 0) return last_failure();
  return {};
}

}  // namespace qd::sftp
