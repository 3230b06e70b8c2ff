#pragma once
// Plain TCP for the FTP client (control and data connections) and the SFTP client: connect with a deadline,
// read and write with a wait bound, so a server that accepts and then falls silent cannot hold a thread
// for ever. Failures are the system's description (or a time-out text), kind retryable. A wait given a
// cancel flag looks at it every kCancelPoll and ends with kCancelledText (kind cancelled) once it is set, so
// a server that stopped answering cannot hold a cancelled operation for the reply time-out.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/error.h"

namespace qd::net {

using Millis = std::chrono::milliseconds;

inline constexpr Millis kCancelPoll{50};
inline constexpr std::string_view kCancelledText = "the operation was cancelled";

// The bounds of one connection. The defaults are the product's; tests pass short ones.
struct Timeouts {
  Millis connect{15000};  // from the first address tried until one accepts
  Millis reply{30000};    // each wait for the server to send (or take) data
  const std::atomic<bool>* cancel = nullptr;  // when set, ends every wait early (a scan's Stop)
};

// The failure of a wait ended by its cancel flag.
std::unexpected<Error> cancelled_failure();

// Waits at most until `deadline` for `events` (poll(2) flags) on `fd`, looking at `cancel` every
// kCancelPoll. 1 when ready, 0 on time-out, -1 with errno set on failure, kWaitCancelled when cancelled.
inline constexpr int kWaitCancelled = -2;
int wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline,
             const std::atomic<bool>* cancel = nullptr);

// "15 s" for whole seconds, else "250 ms": how the time-out texts name a bound.
std::string describe(Millis bound);

// An open TCP connection; closes at destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  void close();

 private:
  int fd_ = -1;
};

// Connects to host:port, trying the addresses of the name in the order the resolver gives until one
// accepts, all within `timeout`. A host in brackets ("[::1]") is an IPv6 literal. The socket stays blocking.
Result<Socket> connect_tcp(std::string_view host, std::uint16_t port, Millis timeout,
                           const std::atomic<bool>* cancel = nullptr);

// The numeric address of the host at the other end of `socket` ("127.0.0.1", "::1"), for opening a second
// connection to the same host.
Result<std::string> peer_host(const Socket& socket);

// Waits at most `timeout` for data, then reads what is there; 0 means the peer closed the connection.
Result<std::size_t> read_some(const Socket& socket, std::span<char> buffer, Millis timeout,
                              const std::atomic<bool>* cancel = nullptr);

// Sends all of `data`, waiting at most `timeout` each time the peer takes nothing.
Result<void> write_all(const Socket& socket, std::string_view data, Millis timeout,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace qd::net
