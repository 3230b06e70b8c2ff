#pragma once
// Test-only loopback TCP peers for the FTP and SFTP clients: a listener that never answers (the kernel
// completes the handshake, nobody reads or writes), and a peer that plays a fixed script of lines, for the
// reply forms no real server can be made to send.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qd::net::testing {

// A socket listening on 127.0.0.1 on a free port. With backlog 0 it takes one connection into its queue and
// drops the handshakes after it, so connects to it then hang.
class Listener {
 public:
  explicit Listener(int backlog = 16);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // Waits up to `timeout` until a connection waits in the queue; false on time-out.
  bool wait_for_connection(std::chrono::milliseconds timeout) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The process number written in `pid_file` (a peer's "pid" file); nullopt when it cannot be read.
std::optional<pid_t> read_pid_file(const std::filesystem::path& pid_file);

// A server frozen in place: SIGSTOP to `root` and to every process descending from it (the per-connection
// children of a forking server), found in /proc when constructed; SIGCONT to each of them at destruction.
// The kernel still completes TCP handshakes for a stopped listener, but nothing is ever answered.
class StoppedProcessTree {
 public:
  explicit StoppedProcessTree(pid_t root);
  ~StoppedProcessTree();
  StoppedProcessTree(const StoppedProcessTree&) = delete;
  StoppedProcessTree& operator=(const StoppedProcessTree&) = delete;
  const std::vector<pid_t>& stopped() const { return stopped_; }

 private:
  std::vector<pid_t> stopped_;
};

// Runs `call` on a thread of its own, sets `cancel` once that thread is seen asleep in the kernel (the call
// waits for the server), and answers whether the call returned within `deadline` of the cancel. When it did
// not, the thread is still joined once the call ends.
bool returns_after_cancel(std::atomic<bool>& cancel, const std::function<void()>& call,
                          std::chrono::milliseconds deadline);

// Accepts one connection and plays `script`: an entry that starts with "<" waits for one line from the
// client (CRLF removed) and records it; any other entry is sent as it stands. After the script it keeps the
// connection open, silent, until the client closes it or the peer is destroyed, or, with
// AfterScript::close, closes it at once (a passive data connection that has sent its listing).
enum class AfterScript { stay_open, close };

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<std::string> script, AfterScript after = AfterScript::stay_open);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  std::uint16_t port() const { return listener_.port(); }
  std::vector<std::string> received() const;  // the lines the client sent, in order

 private:
  void run();

  Listener listener_;
  std::vector<std::string> script_;
  AfterScript after_;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace qd::net::testing
