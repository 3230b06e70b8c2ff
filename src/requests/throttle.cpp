#include "requests/throttle.h"

#include <algorithm>

namespace qd::requests {

RequestThrottle::RequestThrottle() : last_pass_end_(runtime::clock().now()) {}

bool RequestThrottle::pass(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  if (!turn_.wait(lock, stop, [&] { return queue_.front() == ticket; })) {
    leave(ticket);
    return false;
  }
  // This pass holds the turn until it leaves the queue; the mutex itself is not held while sleeping.
  runtime::Clock& clock = runtime::clock();
  const runtime::SteadyTime now = clock.now();
  const auto elapsed = now > last_pass_end_ ? now - last_pass_end_ : runtime::SteadyTime::duration::zero();
  if (elapsed < kThrottleSpacing) {
    lock.unlock();
    const bool slept = clock.sleep_until(now + (kThrottleSpacing - elapsed), stop);
    lock.lock();
    if (!slept) {
      leave(ticket);
      return false;
    }
  }
  last_pass_end_ = clock.now();
  leave(ticket);
  return true;
}

std::size_t RequestThrottle::queued() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void RequestThrottle::leave(std::uint64_t ticket) {
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  turn_.notify_all();
}

bool throttle_api_request(std::stop_token stop) {
  static RequestThrottle throttle;  // created once, by the first pass of the process
  return throttle.pass(std::move(stop));
}

}  // namespace qd::requests
