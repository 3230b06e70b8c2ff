#pragma once
// The SFTP subsystem on an authenticated Session (every wait bounded by the session's time-out and ended by
// its cancel flag, as the Session's own): read a directory, resolve a path, remove a file. Error texts: "[Session(n)] {message}" when
// the session fails (n: libssh2's negative error number), "[SFTP(n)] {status}" when the server answers an
// SFTP status (n: the status code, e.g. "[SFTP(2)] No such file"). Paths are sent with their length, never
// cut at a NUL byte.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "platform/sftp/session.h"

namespace qd::sftp {

// One entry of a directory as the server sent it; each attribute only when the server sent it.
struct DirEntry {
  std::string name;  // the bytes as received
  std::optional<std::uint64_t> size;
  std::optional<unsigned long> permissions;  // including the file-type bits (mask 0170000)
  std::optional<std::uint64_t> modified;     // seconds since the Unix epoch
};

// The text of SFTP status `code`: "No such file", "Permission denied", ...
std::string_view status_text(unsigned long code);

namespace detail {
struct ShutdownSftp {
  LIBSSH2_SESSION* session = nullptr;
  Waiter waiter;
  void operator()(LIBSSH2_SFTP* sftp) const {
    waiter.finish(session, [sftp] { return libssh2_sftp_shutdown(sftp); });
  }
};
}  // namespace detail

// The started subsystem. It must not outlive the Session it was started on.
class Sftp {
 public:
  // Starts the subsystem; fails with the session's error text.
  static Result<Sftp> start(const Session& session);

  // Every entry of directory `path`, in the order the server sent them ("." and ".." included). nullopt
  // when the server refuses to open or read it with an SFTP status; failures of the session are errors.
  Result<std::optional<std::vector<DirEntry>>> read_dir(std::string_view path);

  // The server's canonical absolute form of `path` (links resolved).
  Result<std::string> real_path(std::string_view path);

  // Removes the file `path`. A missing file fails with kind not_found.
  Result<void> remove(std::string_view path);

 private:
  Sftp(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp, const detail::Waiter& waiter)
      : session_(session), sftp_(sftp, detail::ShutdownSftp{session, waiter}), reply_timeout_(waiter.reply) {}
  const detail::Waiter& waiter() const { return sftp_.get_deleter().waiter; }
  // The failure of the last call: an SFTP status or the session's error.
  std::unexpected<Error> last_failure() const;
  bool last_failure_is_status() const;

  LIBSSH2_SESSION* session_;
  std::unique_ptr<LIBSSH2_SFTP, detail::ShutdownSftp> sftp_;
  net::Millis reply_timeout_;
};

}  // namespace qd::sftp
