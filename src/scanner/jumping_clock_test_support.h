#pragma once
// Test support: a process clock whose sleeps end at once, for code that backs off between attempts.
#include <chrono>
#include <functional>
#include <stop_token>

#include "platform/runtime/clock.h"

namespace qd::scanner::testing {

// A clock whose sleeps end at once by jumping to their deadline, so a back-off of 62 seconds runs in no
// time and the test reads every wait off the clock. `at_time` runs once when time first reaches `when`.
class JumpingClock final : public runtime::Clock {
 public:
  runtime::SteadyTime now() override { return now_; }
  runtime::WallTime wall_now() override { return runtime::WallTime{} + now_.time_since_epoch(); }
  bool sleep_until(runtime::SteadyTime deadline, std::stop_token) override {
    if (deadline > now_) now_ = deadline;
    if (at_time && now_ - start() >= when) {
      auto run = std::move(at_time);
      at_time = nullptr;
      run();
    }
    return true;
  }
  static runtime::SteadyTime start() { return runtime::SteadyTime{}; }
  double seconds() const { return std::chrono::duration<double>(now_ - start()).count(); }

  std::function<void()> at_time;
  std::chrono::nanoseconds when{};

 private:
  runtime::SteadyTime now_{};
};

}  // namespace qd::scanner::testing
