#include "platform/ftp/test_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <stdexcept>

namespace qd::net::testing {
namespace {

// Waits until `fd` is readable or the stop pipe is; false when asked to stop.
bool wait_readable(int fd, int stop_fd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (::poll(p, 2, -1) < 0) {
  }
  return (p[1].revents & POLLIN) == 0;
}

}  // namespace

Listener::Listener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, backlog) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

bool Listener::wait_for_connection(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

std::optional<pid_t> read_pid_file(const std::filesystem::path& pid_file) {
  std::ifstream in(pid_file);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return std::nullopt;
  return static_cast<pid_t>(pid);
}

namespace {

// Every process's parent, from /proc/{pid}/stat (the field after the state, past the name in parentheses).
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);  // one line
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    out.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace

StoppedProcessTree::StoppedProcessTree(pid_t root) {
  const auto children = children_by_parent();
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    if (::kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
}

StoppedProcessTree::~StoppedProcessTree() {
  for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
}

namespace {

// The scheduler state of thread `tid` of this process ('R', 'S', ...); 0 when it cannot be read.
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(in, stat);  // one line
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

bool returns_after_cancel(std::atomic<bool>& cancel, const std::function<void()>& call,
                          std::chrono::milliseconds deadline) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  pid_t tid = 0;
  std::thread worker([&] {
    {
      std::lock_guard lock(mutex);
      tid = ::gettid();
      changed.notify_all();
    }
    call();
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return tid != 0; });
  // Asleep in the kernel with the call not ended: it is waiting for the server (at most a few seconds of
  // looking, so a call that never sleeps is still cancelled and judged).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && thread_state(tid) != 'S' && std::chrono::steady_clock::now() < give_up) {
    changed.wait_for(lock, std::chrono::milliseconds(1));
  }
  cancel = true;
  const bool in_time = changed.wait_for(lock, deadline, [&] { return done; });
  lock.unlock();
  worker.join();
  return in_time;
}

ScriptedPeer::ScriptedPeer(std::vector<std::string> script, AfterScript after)
    : script_(std::move(script)), after_(after) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
  char b = 0;
  (void)!::write(stop_pipe_[1], &b, 1);
  thread_.join();
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::vector<std::string> ScriptedPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedPeer::run() {
  if (!wait_readable(listener_.fd(), stop_pipe_[0])) return;
  int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string pending;
  auto read_line = [&](std::string& line) {
    for (;;) {
      if (auto end = pending.find("\r\n"); end != std::string::npos) {
        line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
      }
      char chunk[1024];
      if (!wait_readable(fd, stop_pipe_[0])) return false;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
    }
  };
  bool open = true;
  for (const auto& step : script_) {
    if (step.starts_with("<")) {
      std::string line;
      if (!(open = read_line(line))) break;
      std::lock_guard lock(mutex_);
      received_.push_back(line);
    } else if (::send(fd, step.data(), step.size(), MSG_NOSIGNAL) < 0) {
      open = false;
      break;
    }
  }
  // Stay silent until the client goes away or the test ends.
  for (std::string line; open && after_ == AfterScript::stay_open && read_line(line);) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
  }
  ::close(fd);
}

}  // namespace qd::net::testing
