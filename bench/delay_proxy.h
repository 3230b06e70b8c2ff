/*
 * One accept thread pairs each incoming client with a new upstream connection and starts two
 * threads for that pair: one parses request heads and holds each before forwarding it, the other
 * copies reply bytes straight back. Sockets and threads are kept in lists under one mutex, which
 * also guards the per-method counts, while the held and peak figures are atomics. Teardown stops
 * the accept loop first, then shuts every socket so blocked recv calls return, joins the relay
 * threads and only then closes descriptors, so no thread reads a descriptor after it is closed.
 */
#pragma once
// A loopback TCP relay that holds every HTTP request it carries for a fixed delay before handing it on to
// the upstream server: the round trip that a real network adds to each request, which loopback hides.
// Replies flow back unchanged; connections stay kept alive as the client and server keep them. It counts
// the requests by method and the most it held at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace qd::bench {

class DelayProxy {
 public:
  // Binding to port 0 lets the kernel choose a free port; getsockname reads it back into addr for
  // port(). A failing bind, listen or getsockname throws before the accept thread exists.
  DelayProxy(int upstream_port, std::chrono::milliseconds delay) : upstream_port_(upstream_port), delay_(delay) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("the delay proxy cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~DelayProxy() {
    // stopping_ is set before the listening socket is shut, so a client accepted in that gap is
    // closed by accept_loop instead of being served.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    accept_thread_.join();
    {
      std::lock_guard lock(mutex_);
      // Shutting both directions wakes every recv blocked in a relay thread, so the joins below
      // can finish.
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    // Descriptors close only after every relay thread has joined, so none is closed while a thread
    // still uses it.
    for (int fd : fds_) ::close(fd);
    ::close(listen_fd_);
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }

  // Returns a copy taken under the lock, so callers can read it while relay threads keep counting.
  std::map<std::string, std::uint64_t> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int most_held() const { return most_held_.load(); }
  // held_ is not cleared, so requests still held during a reset count toward the new peak.
  void reset_counts() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    most_held_ = 0;
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  // send may write only part of the data, so this loops until all of it is sent; MSG_NOSIGNAL
  // turns a write to a closed peer into an error return instead of SIGPIPE.
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // TCP_NODELAY keeps small heads from being held back by Nagle's algorithm, which would add to
  // the fixed delay; registering the descriptor leaves its shutdown and close to the destructor.
  int track(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    return fd;
  }

  void accept_loop() {
    for (;;) {
      const int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) return;
      if (stopping_) {
        ::close(client);
        return;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = loopback(upstream_port_);
      // Both sockets are tracked before connect, so a failed connect still leaves them for the
      // destructor to close; shutting the client tells it that no upstream is there.
      track(client);
      track(server);
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::shutdown(client, SHUT_RDWR);
        continue;
      }
      std::lock_guard lock(mutex_);
      // One thread per direction, so replies keep flowing while a later request on the same
      // connection is held.
      threads_.emplace_back([this, client, server] { carry_requests(client, server); });
      threads_.emplace_back([this, client, server] { carry_replies(server, client); });
    }
  }

  // Client to server, one request at a time: its head is held for the delay, then the head and its
  // Content-Length bytes of body go on.
  void carry_requests(int client, int server) {
    // Keeps bytes read past the current request, such as the start of a pipelined next head or
    // body.
    std::string buffer;
    char chunk[65536];
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) {
          ::shutdown(server, SHUT_WR);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const std::string head = buffer.substr(0, head_end + 4);
      buffer.erase(0, head.size());
      std::uint64_t body = content_length(head);
      // The method is the text before the first space, for example "PROPFIND" from "PROPFIND /x
      // HTTP/1.1". The delay falls before the head is sent, even when the body is already
      // buffered.
      hold(head.substr(0, head.find(' ')));
      if (!send_all(server, head.data(), head.size())) return;
      while (body > 0) {
        if (buffer.empty()) {
          const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
          if (n <= 0) return;
          buffer.append(chunk, static_cast<std::size_t>(n));
        }
        // Forwards at most the rest of this body: with 21 body bytes left and 100 buffered, 21 go
        // on and 79 stay for the next head.
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(body, buffer.size()));
        if (!send_all(server, buffer.data(), part)) return;
        buffer.erase(0, part);
        body -= part;
      }
    }
  }

  void carry_replies(int server, int client) {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(server, chunk, sizeof chunk, 0);
      if (n <= 0 || !send_all(client, chunk, static_cast<std::size_t>(n))) break;
    }
    ::shutdown(client, SHUT_WR);
  }

  // The compare_exchange_weak loop reloads seen on each failure and stops once the peak is at
  // least now. Each connection thread sleeps on its own, so delays on different connections
  // overlap, and held_ counts how many overlap.
  void hold(const std::string& method) {
    {
      std::lock_guard lock(mutex_);
      ++requests_[method];
    }
    const int now = ++held_;
    int seen = most_held_.load();
    while (now > seen && !most_held_.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(delay_);  // the simulated round trip, not a synchronisation
    --held_;
  }

  // Matching is case-insensitive through a lowercased copy; 17 is the length of
  // "\r\ncontent-length:". stoull skips the following spaces and stops at "\r". A head with no
  // such header yields 0, meaning no body.
  static std::uint64_t content_length(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoull(lower.substr(at + 17));
  }

  const int upstream_port_;
  const std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  // mutable so the const requests() can lock it.
  mutable std::mutex mutex_;
  std::list<std::thread> threads_;
  std::list<int> fds_;
  std::map<std::string, std::uint64_t> requests_;
  std::atomic<int> held_{0}, most_held_{0};
};

}  // namespace qd::bench
