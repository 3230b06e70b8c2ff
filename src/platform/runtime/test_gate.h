#pragma once
// Test support: a gate that threads wait on, with a deadline, until a test opens it (a "silent server"
// is silent for exactly as long as the test needs, without sleeping).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qd::runtime::testing {

class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // True when opened within `timeout`.
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    ++entered_;
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return open_; });
  }
  // How many waits have begun.
  int entered() const { return entered_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::atomic<int> entered_{0};
};

}  // namespace qd::runtime::testing
