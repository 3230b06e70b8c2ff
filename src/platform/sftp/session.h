#pragma once
// SSH sessions for SFTP over libssh2: TCP connection, handshake, host-key check against the HostKeyStore
// BEFORE any credential is sent, password authentication. Every wait is bounded by net::Timeouts, and one
// given a cancel flag ends within net::kCancelPoll of it with net::kCancelledText (kind cancelled): each
// libssh2 call runs non-blocking while this side waits on the socket (detail::Waiter). Error texts: the system's description of a TCP failure; "[Session(n)] {libssh2's message}"
// for a failure of the session (n: libssh2's negative error number); the key-changed text naming the
// server, the new fingerprint and the store file. The password is never part of any text.
#include <libssh2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "platform/sftp/host_keys.h"

namespace qd::sftp {

// When a server's key is written to the store on its first use.
enum class KeyRecording {
  after_login,   // the connection check: only once the password was accepted
  before_login,  // listings and deletions: at once, before authenticating
};

namespace detail {

// How this side waits for one libssh2 call: on the session's socket, at most `reply` per call, ending early
// when `cancel` is set.
struct Waiter {
  int fd = -1;
  net::Millis reply{};
  const std::atomic<bool>* cancel = nullptr;

  // Runs `call` until it no longer answers LIBSSH2_ERROR_EAGAIN and returns its last answer; fails with the
  // time-out's session text ("[Session(-9)] ...") or the cancel failure. Leaves the session non-blocking.
  Result<int> run(LIBSSH2_SESSION* session, const std::function<int()>& call) const;
  // The same for a call that answers a pointer, null with LIBSSH2_ERROR_EAGAIN while it would block.
  template <class T>
  Result<T*> run_for(LIBSSH2_SESSION* session, const std::function<T*()>& call) const {
    T* out = nullptr;
    auto done = run(session, [&]() -> int {
      out = call();
      return out || libssh2_session_last_errno(session) != LIBSSH2_ERROR_EAGAIN ? 0 : LIBSSH2_ERROR_EAGAIN;
    });
    if (!done) return std::unexpected(done.error());
    return out;
  }
  // A closing call (closedir, subsystem shutdown, disconnect, free), which must run to its end so nothing
  // is leaked: when the wait for it fails or the cancel is already set, the socket is shut down first, so
  // the call fails at once instead of waiting for a server that no longer answers.
  void finish(LIBSSH2_SESSION* session, const std::function<int()>& call) const;
};

struct FreeSession {
  bool handshaken = false;  // a disconnect message is only sent on an established session
  Waiter waiter;
  void operator()(LIBSSH2_SESSION* s) const;
};
using SessionHandle = std::unique_ptr<LIBSSH2_SESSION, FreeSession>;
}  // namespace detail

// An authenticated session; disconnects and closes its connection at destruction.
class Session {
 public:
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;
  ~Session() = default;

  // The libssh2 handle, for starting the SFTP subsystem on it.
  LIBSSH2_SESSION* native() const { return session_.get(); }
  const HostKey& host_key() const { return host_key_; }
  // The bound of each wait for the server, as the error texts name it.
  net::Millis reply_timeout() const { return reply_timeout_; }
  // How the calls on this session wait.
  const detail::Waiter& waiter() const { return session_.get_deleter().waiter; }

 private:
  Session(net::Socket socket, detail::SessionHandle session)
      : socket_(std::move(socket)), session_(std::move(session)) {}
  friend Result<Session> open_session(std::string_view, std::uint16_t, std::string_view, std::string_view,
                                      const HostKeyStore&, KeyRecording, net::Timeouts);

  net::Socket socket_;  // declared first: closed after the session is freed
  detail::SessionHandle session_;
  HostKey host_key_;
  net::Millis reply_timeout_{};
};

// Opens an authenticated session to host:port ("{host}:{port}" is the server's address in the store).
// The server's host key must match the stored one in every mode; a server seen for the first time is
// trusted and its key stored (when: see KeyRecording). A changed key fails before authentication.
Result<Session> open_session(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password, const HostKeyStore& store, KeyRecording recording,
                             net::Timeouts timeouts = {});

// "[Session(n)] {message}" for the last error of `session`; a time-out adds how long was waited.
std::string ssh_error_text(LIBSSH2_SESSION* session, net::Millis reply_timeout);

// The text of the refusal when a server's host key differs from the stored one.
std::string key_changed_text(std::string_view address, const HostKey& offered,
                             const std::filesystem::path& store);

}  // namespace qd::sftp
