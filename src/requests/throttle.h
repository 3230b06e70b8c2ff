#pragma once
// The provider request throttle: every throttled provider request of the process first makes one pass, and
// passes end at least 200 ms apart whichever task makes them. Only the starts of requests are spaced; the
// requests themselves run outside the throttle.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>

#include "platform/runtime/clock.h"

namespace qd::requests {

inline constexpr std::chrono::milliseconds kThrottleSpacing{200};

// One throttle: a first-come-first-served lock around the instant at which the last pass ended. The
// product uses the process-wide one (throttle_api_request); tests make their own on a ManualClock.
class RequestThrottle {
 public:
  // The last pass counts as ending now, so the first pass waits the whole spacing.
  RequestThrottle();
  RequestThrottle(const RequestThrottle&) = delete;
  RequestThrottle& operator=(const RequestThrottle&) = delete;

  // Waits for its turn (passes get it in the order they asked), sleeps on the process clock until the
  // spacing since the last pass has gone by, and records the end of this pass. Returns false when `stop` is
  // requested first: a pass stopped in the queue leaves it, one stopped while sleeping gives the turn on at
  // once and leaves the last instant as it was.
  bool pass(std::stop_token stop = {});

  // Passes waiting or sleeping right now (tests wait on it to know that a pass has asked).
  std::size_t queued();

 private:
  void leave(std::uint64_t ticket);

  std::mutex mutex_;
  std::condition_variable_any turn_;
  std::deque<std::uint64_t> queue_;  // tickets in asking order; the front one holds the turn
  std::uint64_t next_ticket_ = 0;
  runtime::SteadyTime last_pass_end_;
};

// One pass through the process-wide throttle, created by the first pass of the process. Callers make it
// immediately before the request it guards.
bool throttle_api_request(std::stop_token stop = {});

}  // namespace qd::requests
