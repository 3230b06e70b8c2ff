#include "platform/ftp/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace qd::net {
namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<Error> system_failure(int err) {
  return fail(ErrorKind::retryable, std::strerror(err));
}

// One non-blocking connect attempt to `ai`, bounded by `deadline`. Returns the connected (blocking) socket
// or the errno of the failure (ETIMEDOUT when the deadline passed, ECANCELED when cancelled).
std::expected<Socket, int> try_connect(const addrinfo& ai, Clock::time_point deadline,
                                       const std::atomic<bool>* cancel) {
  Socket s(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
  if (!s.is_open()) return std::unexpected(errno);
  if (::connect(s.fd(), ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errno);
    int rc = wait_for(s.fd(), POLLOUT, deadline, cancel);
    if (rc == kWaitCancelled) return std::unexpected(ECANCELED);
    if (rc < 0) return std::unexpected(errno);
    if (rc == 0) return std::unexpected(ETIMEDOUT);
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(errno);
    if (err != 0) return std::unexpected(err);
  }
  int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return s;
}

}  // namespace

std::unexpected<Error> cancelled_failure() {
  return fail(ErrorKind::cancelled, std::string(kCancelledText));
}

int wait_for(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
  for (;;) {
    if (cancel && cancel->load()) return kWaitCancelled;
    const auto now = Clock::now();
    auto left = std::chrono::duration_cast<Millis>(deadline - now).count();
    if (left < 0) left = 0;
    const long long slice = cancel ? std::min<long long>(left, kCancelPoll.count()) : left;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(slice, 0, 1 << 30)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0 && slice < left) continue;  // a slice ended, not the wait
    if (rc > 0) return 1;
    return rc;
  }
}

std::string describe(Millis bound) {
  auto ms = bound.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

Socket::~Socket() {
  close();
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Socket> connect_tcp(std::string_view host, std::uint16_t port, Millis timeout,
                           const std::atomic<bool>* cancel) {
  const auto deadline = Clock::now() + timeout;
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (name.empty() || name.find('\0') != std::string::npos) return system_failure(EINVAL);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return fail(rc == EAI_AGAIN || rc == EAI_SYSTEM ? ErrorKind::retryable : ErrorKind::permanent,
                "failed to look up address information: " + why);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

  int last = ECONNREFUSED;
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    auto s = try_connect(*ai, deadline, cancel);
    if (s) return std::move(*s);
    last = s.error();
    if (last == ECANCELED) return cancelled_failure();
    if (last == ETIMEDOUT) break;
  }
  if (last == ETIMEDOUT) {
    return fail(ErrorKind::retryable, "connection to " + std::string(host) + ":" + std::to_string(port) +
                                          " timed out after " + describe(timeout));
  }
  return system_failure(last);
}

Result<std::string> peer_host(const Socket& socket) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return system_failure(errno);
  char host[NI_MAXHOST] = {};
  int rc =
      ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0)
    return fail(ErrorKind::retryable, std::string("cannot read the peer's address: ") + ::gai_strerror(rc));
  return std::string(host);
}

Result<std::size_t> read_some(const Socket& socket, std::span<char> buffer, Millis timeout,
                              const std::atomic<bool>* cancel) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int rc = wait_for(socket.fd(), POLLIN, deadline, cancel);
    if (rc == kWaitCancelled) return cancelled_failure();
    if (rc < 0) return system_failure(errno);
    if (rc == 0) return fail(ErrorKind::retryable, "no reply from the server within " + describe(timeout));
    ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR && errno != EAGAIN) return system_failure(errno);
  }
}

Result<void> write_all(const Socket& socket, std::string_view data, Millis timeout,
                       const std::atomic<bool>* cancel) {
  while (!data.empty()) {
    int rc = wait_for(socket.fd(), POLLOUT, Clock::now() + timeout, cancel);
    if (rc == kWaitCancelled) return cancelled_failure();
    if (rc < 0) return system_failure(errno);
    if (rc == 0) return fail(ErrorKind::retryable, "the server took no data within " + describe(timeout));
    ssize_t n = ::send(socket.fd(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return system_failure(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qd::net
