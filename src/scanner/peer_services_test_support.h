#pragma once
// Test helpers for scans and deletions through the product's own services against the real peers. The
// product reaches Azure only at "https://{account}.blob.core.windows.net"; AzureRelay answers that name on
// loopback (test builds route it there) and hands every request to azurite unchanged. PeerFreezer and
// stop_while_frozen stop a scan while its server is stopped and count what it leaves open.
#include <httplib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/azure/azurite_test_support.h"
#include "platform/ftp/test_peer.h"
#include "platform/http/http.h"
#include "records/scan_cancel.h"
#include "test_support.h"

namespace qd::scanner::testing {

#ifdef QD_TEST_SEAMS
class AzureRelay {
 public:
  explicit AzureRelay(const azure::testing::AzuritePeer& peer)
      : host_(peer.account + ".blob.core.windows.net"),
        certs_(test_support::make_test_certificates(dir_.path(), {host_})),
        relay_(certs_),
        origin_(peer.origin()) {
    auto forward = [this](const httplib::Request& request, httplib::Response& response) {
      httplib::Client azurite(origin_);
      azurite.set_tcp_nodelay(true);
      httplib::Headers headers;
      for (const auto& [name, value] : request.headers) {
        const std::string lower = lowered(name);
        if (lower.starts_with("x-ms-") || lower == "authorization" || lower == "host" || lower == "range" ||
            lower.starts_with("if-") || lower == "content-type")
          headers.emplace(name, value);
      }
      httplib::Result reply = request.method == "DELETE" ? azurite.Delete(request.target, headers)
                              : request.method == "HEAD" ? azurite.Head(request.target, headers)
                                                         : azurite.Get(request.target, headers);
      if (!reply) {
        response.status = 502;
        return;
      }
      response.status = reply->status;
      for (const auto& [name, value] : reply->headers) {
        const std::string lower = lowered(name);
        if (lower.starts_with("x-ms-") || lower == "etag" || lower == "last-modified" || lower == "content-range")
          response.set_header(name, value);
      }
      response.set_content(reply->body, reply->get_header_value("Content-Type"));
      // azurite has cut the range already; the relay's own server must not cut the reply again.
      const_cast<httplib::Request&>(request).ranges.clear();
    };
    // Like a real endpoint, keep a connection open for as many requests as the client sends on it: the
    // handshake count of a scan over TLS is what the benches measure.
    relay_.server().set_keep_alive_max_count(100000);
    // A reply goes out as two writes (head, then body); with Nagle's algorithm the body of a reply on a kept
    // connection waits for the client's delayed acknowledgement of the head, about 40 ms per request.
    relay_.server().set_tcp_nodelay(true);
    relay_.server().Get(".*", forward);
    relay_.server().Delete(".*", forward);
    relay_.start();
    http::testing::reset();
    http::testing::set_loopback_only(true);
    http::testing::set_extra_ca_pem(certs_.ca_text());
    http::testing::add_connect_to(host_ + ":443:127.0.0.1:" + std::to_string(relay_.port()));
  }
  ~AzureRelay() { http::testing::reset(); }
  // Where the product's requests to the account arrive.
  std::uint16_t port() const { return static_cast<std::uint16_t>(relay_.port()); }
  AzureRelay(const AzureRelay&) = delete;
  AzureRelay& operator=(const AzureRelay&) = delete;

 private:
  static std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::string host_;
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  test_support::LocalServer relay_;
  std::string origin_;
};
#endif

// The groups of `groups` that hold any id of `mine`, each as a set, keyed by nothing: an account may hold
// what a killed run left behind, so groups without the test's own files are left out.
inline std::set<std::set<std::string>> groups_of(const std::map<std::string, std::vector<std::string>>& groups,
                                                 const std::set<std::string>& mine) {
  std::set<std::set<std::string>> out;
  for (const auto& [key, ids] : groups) {
    std::set<std::string> group(ids.begin(), ids.end());
    for (const auto& id : ids) {
      if (mine.contains(id)) {
        out.insert(group);
        break;
      }
    }
  }
  return out;
}

// The port of an address "scheme://host:port/...", 0 without one.
inline std::uint16_t port_of(const std::string& url) {
  const auto host = url.find("://");
  const auto colon = url.find(':', host == std::string::npos ? 0 : host + 3);
  return colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(url.substr(colon + 1)));
}

// The inodes of the IPv4 sockets of the machine whose local (or, with `remote`, remote) address is
// 127.0.0.1:`port`, in TCP state `state` (hex as /proc shows it; empty: any).
inline std::set<std::string> loopback_socket_inodes(std::uint16_t port, bool remote,
                                                    const std::string& state) {
  char address[16];
  std::snprintf(address, sizeof address, "0100007F:%04X", static_cast<unsigned>(port));
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column heads
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, st, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> peer >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if ((remote ? peer : local) == address && (state.empty() || st == state)) inodes.insert(inode);
  }
  return inodes;
}

// How many of the open files of process `pid` ("self" for this one) are sockets among `inodes`.
inline std::size_t sockets_among(const std::string& pid, const std::set<std::string>& inodes) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ignored)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
    if (!unreadable && target.starts_with("socket:[") &&
        inodes.contains(target.substr(8, target.size() - 9))) {
      ++count;
    }
  }
  return count;
}

// The sockets of this process connected to 127.0.0.1:`port`, whatever their state: the client ends only,
// since a server's own ends have that port on their side.
inline std::size_t sockets_to(std::uint16_t port) {
  return sockets_among("self", loopback_socket_inodes(port, true, ""));
}

// A peer server frozen in place from the first freeze() on: the kept-alive connections of this process
// are closed first, so that every socket to the peer after it is a new one, and then every process that
// listens on 127.0.0.1:`port` is stopped with its children. thaw() (or the end) lets them go on.
class PeerFreezer {
 public:
  explicit PeerFreezer(std::uint16_t port) : port_(port) {}
  ~PeerFreezer() { thaw(); }
  PeerFreezer(const PeerFreezer&) = delete;
  PeerFreezer& operator=(const PeerFreezer&) = delete;

  // Once; later calls do nothing. Safe from any thread.
  void freeze() {
    std::lock_guard lock(mutex_);
    if (asked_) return;
    asked_ = true;
    http::testing::close_idle_connections();
    const auto listening = loopback_socket_inodes(port_, false, "0A");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos || std::stol(pid) == ::getpid()) continue;
      if (sockets_among(pid, listening) > 0) {
        stopped_.push_back(
            std::make_unique<net::testing::StoppedProcessTree>(static_cast<pid_t>(std::stol(pid))));
      }
    }
  }
  bool frozen() {
    std::lock_guard lock(mutex_);
    return !stopped_.empty();
  }
  void thaw() {
    std::lock_guard lock(mutex_);
    stopped_.clear();
  }

 private:
  std::uint16_t port_;
  std::mutex mutex_;
  bool asked_ = false;
  std::vector<std::unique_ptr<net::testing::StoppedProcessTree>> stopped_;
};

// Polls `condition` until it holds (true) or `deadline` has passed (false).
inline bool holds_within(std::chrono::milliseconds deadline, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// What stop_while_frozen saw.
struct StopSeen {
  bool reached = false;  // the peer was frozen with a connection of the scan waiting on it
  bool closed = false;   // no socket to the peer was left 1 s after the cancel
};

// Runs `scan` on a thread of its own. Once `freezer` holds the peer and the scan has a connection to
// 127.0.0.1:`port`, sets the scan's cancel flag and looks, for at most 1 s, until no socket to that port
// is left. The peer is thawed and the scan ended before it returns, and the flag is cleared again.
inline StopSeen stop_while_frozen(PeerFreezer& freezer, std::uint16_t port,
                                  const std::function<void()>& scan) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    scan();
    done = true;
  });
  StopSeen seen;
  seen.reached = holds_within(std::chrono::seconds(20),
                              [&] { return done || (freezer.frozen() && sockets_to(port) > 0); }) &&
                 !done;
  scan_cancel_flag() = true;
  if (seen.reached)
    seen.closed = holds_within(std::chrono::seconds(1), [&] { return sockets_to(port) == 0; });
  freezer.thaw();
  worker.join();
  scan_cancel_flag() = false;
  return seen;
}

}  // namespace qd::scanner::testing
