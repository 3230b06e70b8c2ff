#include "platform/sftp/session.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace qd::sftp {
namespace {

void init_libssh2_once() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

std::string key_type_name(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return "ssh-ed25519";
    default:
      return "unknown";
  }
}

// "SHA256:" and the unpadded base64 of the digest, as ssh-keygen -l prints it.
std::string sha256_fingerprint(const unsigned char* digest) {
  unsigned char out[48] = {};
  int n = EVP_EncodeBlock(out, digest, 32);
  std::string b64(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "SHA256:" + b64;
}

std::unexpected<Error> session_failure(LIBSSH2_SESSION* session, net::Millis reply_timeout) {
  int code = libssh2_session_last_errno(session);
  ErrorKind kind = code == LIBSSH2_ERROR_AUTHENTICATION_FAILED ? ErrorKind::permanent : ErrorKind::retryable;
  return fail(kind, ssh_error_text(session, reply_timeout));
}

}  // namespace

Result<int> detail::Waiter::run(LIBSSH2_SESSION* session, const std::function<int()>& call) const {
  libssh2_session_set_blocking(session, 0);
  const auto deadline = std::chrono::steady_clock::now() + reply;
  int rc = LIBSSH2_ERROR_EAGAIN;
  int waited = 1;
  while (waited > 0 && (rc = call()) == LIBSSH2_ERROR_EAGAIN) {
    const int directions = libssh2_session_block_directions(session);
    short events = 0;
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
    waited = net::wait_for(fd, events ? events : static_cast<short>(POLLIN | POLLOUT), deadline, cancel);
  }
  // The session is not touched once the call has ended: a freeing call leaves nothing to touch.
  if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
  if (waited == net::kWaitCancelled) return net::cancelled_failure();
  if (waited < 0) return fail(ErrorKind::retryable, std::strerror(errno));
  libssh2_session_set_last_error(session, LIBSSH2_ERROR_TIMEOUT, "Timed out waiting on socket");
  return fail(ErrorKind::retryable, ssh_error_text(session, reply));
}

void detail::Waiter::finish(LIBSSH2_SESSION* session, const std::function<int()>& call) const {
  if (!(cancel && cancel->load()) && run(session, call)) return;
  // In blocking mode on a shut socket, the call ends at once and frees what it holds.
  ::shutdown(fd, SHUT_RDWR);
  libssh2_session_set_blocking(session, 1);
  call();
}

void detail::FreeSession::operator()(LIBSSH2_SESSION* s) const {
  if (handshaken) waiter.finish(s, [s] { return libssh2_session_disconnect(s, "closing"); });
  waiter.finish(s, [s] { return libssh2_session_free(s); });
}

std::string ssh_error_text(LIBSSH2_SESSION* session, net::Millis reply_timeout) {
  char* message = nullptr;
  int length = 0;
  int code = libssh2_session_last_error(session, &message, &length, 0);
  std::string text = "[Session(" + std::to_string(code) + ")] ";
  text.append(message ? message : "", message && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (code == LIBSSH2_ERROR_TIMEOUT)
    text += ": no reply from the server within " + net::describe(reply_timeout);
  return text;
}

std::string key_changed_text(std::string_view address, const HostKey& offered,
                             const std::filesystem::path& store) {
  std::string a(address);
  return "The host key of the SFTP server " + a + " has changed: it now offers the " + offered.type +
         " key " + offered.fingerprint +
         ". The connection was closed before the password was sent. If the "
         "server's key was changed on purpose, remove the line for " +
         a + " from " + store.string() + " and connect again.";
}

Result<Session> open_session(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password, const HostKeyStore& store, KeyRecording recording,
                             net::Timeouts timeouts) {
  init_libssh2_once();
  const std::string address = std::string(host) + ":" + std::to_string(port);
  auto socket = net::connect_tcp(host, port, timeouts.connect, timeouts.cancel);
  if (!socket) return std::unexpected(socket.error());

  const detail::Waiter waiter{socket->fd(), timeouts.reply, timeouts.cancel};
  detail::SessionHandle handle(libssh2_session_init(), detail::FreeSession{false, waiter});
  if (!handle) return fail("[Session(-6)] Unable to allocate memory for the SSH session");
  LIBSSH2_SESSION* s = handle.get();
  libssh2_session_set_blocking(s, 1);
  libssh2_session_set_timeout(s, static_cast<long>(timeouts.reply.count()));
  const int fd = socket->fd();
  auto handshake = waiter.run(s, [s, fd] { return libssh2_session_handshake(s, fd); });
  if (!handshake) return std::unexpected(handshake.error());
  if (*handshake != 0) return session_failure(s, timeouts.reply);
  handle.get_deleter().handshaken = true;

  // The host key, checked before anything of the user's is sent.
  std::size_t key_length = 0;
  int key_type = 0;
  const char* raw_key = libssh2_session_hostkey(s, &key_length, &key_type);
  const char* digest = libssh2_hostkey_hash(s, LIBSSH2_HOSTKEY_HASH_SHA256);
  if (!raw_key || !digest) return session_failure(s, timeouts.reply);
  HostKey offered{key_type_name(key_type),
                  sha256_fingerprint(reinterpret_cast<const unsigned char*>(digest))};

  auto stored = store.find(address);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && **stored != offered) return fail(key_changed_text(address, offered, store.file()));
  if (!*stored && recording == KeyRecording::before_login) {
    if (auto kept = store.remember(address, offered); !kept) return std::unexpected(kept.error());
  }

  auto login = waiter.run(s, [&] {
    return libssh2_userauth_password_ex(s, user.data(), static_cast<unsigned>(user.size()), password.data(),
                                        static_cast<unsigned>(password.size()), nullptr);
  });
  if (!login) return std::unexpected(login.error());
  if (*login != 0) return session_failure(s, timeouts.reply);

  if (!*stored && recording == KeyRecording::after_login) {
    if (auto kept = store.remember(address, offered); !kept) return std::unexpected(kept.error());
  }
  Session session(std::move(*socket), std::move(handle));
  session.host_key_ = std::move(offered);
  session.reply_timeout_ = timeouts.reply;
  return session;
}

}  // namespace qd::sftp
