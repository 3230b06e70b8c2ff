// The FTP control connection's reply reader, fed through a loopback server that sends the input as its
// greeting and replies and then ends its side. The client reads the greeting, asks PWD, changes into the
// folder it was given, asks SIZE of a name in it and switches to binary.
// Promises: every reply read has a three-digit code; nothing the client writes holds a CR, LF or NUL
// outside the CRLF that ends each command, whatever folder name the server returned.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_check.h"
#include "platform/ftp/ftp_client.h"

namespace {

// One connection at a time: the server sends `reply`, shuts its sending side, then records everything
// the client wrote until the client closes.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("loopback server");
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
  }

  std::uint16_t port() const { return port_; }

  // Serves one connection on a thread; join() gives what the client wrote.
  void serve(std::string reply) {
    received_.clear();
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const auto n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      char buffer[4096];
      for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }

  std::string join() {
    thread_.join();
    return received_;
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

void check_reply(const qd::Result<qd::ftp::Reply>& reply) {
  if (!reply) return;
  QD_FUZZ_CHECK(reply->code >= 0 && reply->code <= 999);
}

void check_wire(std::string_view wire) {
  // Each command is one line ended by CRLF; no other CR, LF or NUL.
  std::size_t at = 0;
  while (at < wire.size()) {
    const auto end = wire.find("\r\n", at);
    QD_FUZZ_CHECK(end != std::string_view::npos);
    QD_FUZZ_CHECK(!qd::fuzz::has_wire_break(wire.substr(at, end - at)));
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LoopbackServer server;
  if (size > 65536) return -1;
  server.serve(std::string(qd::fuzz::as_text(data, size)));
  {
    const qd::net::Timeouts timeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
    auto connection = qd::ftp::Connection::open("127.0.0.1", server.port(), timeouts);
    if (connection) {
      auto folder = connection->current_folder();
      if (folder && *folder) {
        (void)connection->change_folder(**folder);
        (void)connection->size(**folder + "/a.txt");
      }
      check_reply(connection->command("NOOP"));
      (void)connection->use_binary();
    }
  }  // the connection closes here, which ends the server's read
  check_wire(server.join());
  return 0;
}
