#pragma once
// Test support: a fake service written for Node (tests/fakes/<name>/server.js) run as a child process. The
// fake prints one line {"port": N} once it listens and ends when its standard input closes.
//
// Every wait here has a deadline: a fake that dies is noticed at once, one that never prints its port fails
// the start, and stopping escalates from closing its input to SIGTERM to SIGKILL, so a fake whose event
// loop is stuck can never hold the test process (or CTest, which waits for the output pipes) at exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace qd::node_fake {

class NodeFakeProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `node <args...>` and waits for its port line. Throws std::runtime_error, naming `name`, when node
  // cannot start, the fake ends or closes its output first, or no port line comes within `start_limit`;
  // the child is stopped before the throw.
  NodeFakeProcess(std::string name, std::vector<std::string> args,
                  std::chrono::milliseconds start_limit = std::chrono::seconds(60))
      : name_(std::move(name)) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // Close-on-exec: no other child of the test (a second fake, openssl) may inherit the write end of this
    // fake's input, or the fake would never see it close.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe for the " + name_);
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      throw std::runtime_error("pipe for the " + name_);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);  // dup2 clears close-on-exec on 0 and 1 only
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), "node");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) {
      pid_ = 0;
      close(out[0]);
      close_input();
      throw std::runtime_error("cannot start node for the " + name_);
    }
    std::string failure;
    const std::string line = read_line(out[0], start_limit, failure);
    close(out[0]);
    const auto reply = nlohmann::json::parse(line, nullptr, false);
    if (failure.empty() && (!reply.is_object() || !reply.contains("port") || !reply["port"].is_number_integer())) {
      failure = "printed no port";
    }
    if (!failure.empty()) {
      stop();
      throw std::runtime_error("the " + name_ + " did not start: " + failure);
    }
    port_ = reply["port"].get<int>();
  }

  ~NodeFakeProcess() { stop(); }
  NodeFakeProcess(const NodeFakeProcess&) = delete;
  NodeFakeProcess& operator=(const NodeFakeProcess&) = delete;

  int port() const { return port_; }

  // True while the child runs (reaps it once it has ended).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) pid_ = 0;
    return pid_ > 0;
  }

  // Ends the fake: its input closed, then SIGTERM, then SIGKILL, each given a few seconds; never waits
  // longer. Idempotent.
  void stop() {
    close_input();
    if (wait_for_exit(std::chrono::seconds(5))) return;
    kill(pid_, SIGTERM);
    if (wait_for_exit(std::chrono::seconds(5))) return;
    // Its event loop, which handles both the closed input and SIGTERM, is stuck or the process is stopped:
    // say which, for the log of the run, then end it.
    std::fprintf(stderr, "%s (pid %d) did not end on SIGTERM: %s; killed\n", name_.c_str(), static_cast<int>(pid_),
                 process_state(pid_).c_str());
    kill(pid_, SIGKILL);  // cannot be caught or ignored, and ends a stopped process too
    if (wait_for_exit(std::chrono::seconds(30))) return;
    pid_ = 0;  // not reaped: give up rather than hang the test process
  }

  // "state S, waiting in ep_poll" from /proc, for failure messages.
  static std::string process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    std::string state = close != std::string::npos && close + 2 < line.size() ? line.substr(close + 2, 1) : "?";
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string waiting;
    std::getline(wchan, waiting);
    return "state " + state + (waiting.empty() || waiting == "0" ? "" : ", waiting in " + waiting);
  }

 private:
  void close_input() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  bool wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The first line of the child's output; `failure` says why there is none.
  std::string read_line(int fd, std::chrono::milliseconds limit, std::string& failure) {
    std::string text;
    const auto deadline = Clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        failure = "no port line within " + std::to_string(limit.count()) + " ms";
        break;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
      if (ready < 0 && errno != EINTR) {
        failure = "cannot read its output";
        break;
      }
      if (ready <= 0) {
        if (!running()) failure = "node ended before it listened";
        if (!failure.empty()) break;
        continue;
      }
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        failure = running() ? "it closed its output" : "node ended before it listened";
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }

  std::string name_;
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace qd::node_fake
