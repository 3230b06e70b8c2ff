/*
 * Runs the retry loop and its two cancellable waits. Each round of run_attempt_loop calls
 * before_attempt and send, sorts the result into a cancel, a retry with a wait, a success or a
 * final refusal, and sleeps between rounds through wait_unless_cancelled. The cancel flag is a
 * plain atomic, so both waits poll it: every 100 ms in a backoff, and every 20 ms on a relay
 * thread that turns it into the throttle pass's stop token.
 */
#include "scanner/attempt_loop.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "requests/throttle.h"
#include "platform/runtime/clock.h"

namespace qd::scanner {
namespace {

// How often a wait looks at the cancel flag, which is a plain atomic and cannot wake a sleeper itself.
constexpr std::chrono::milliseconds kBackoffCancelPoll{100};
// The same for a throttle pass, which only a stop token can end.
constexpr std::chrono::milliseconds kThrottleCancelPoll{20};

bool worth_retrying(const http::Response& reply, const RateLimitTest& rate_limited) {
  return reply.status == 429 || reply.status >= 500 || (rate_limited && rate_limited(reply));
}

ErrorKind kind_of_refusal(const http::Response& reply, const RateLimitTest& rate_limited) {
  // Checked first, so a sixth 429 or 5xx is reported as retryable rather than by its status.
  if (worth_retrying(reply, rate_limited)) return ErrorKind::retryable;
  if (reply.status == 401) return ErrorKind::auth_expired;
  if (reply.status == 404) return ErrorKind::not_found;
  return ErrorKind::permanent;
}

std::chrono::seconds backoff(int retry) { return std::chrono::seconds{1LL << retry}; }  // retry 1..5: 2..32 s

}  // namespace

std::optional<std::chrono::seconds> retry_after_wait(const http::Response& reply) {
  const auto value = reply.header("Retry-After");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  for (char c : text) {
    // Anything outside visible ASCII, such as a space, rejects the whole value; an HTTP date
    // already fails here on its spaces.
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying: twenty nines exceed 2^64-1 and give nullopt instead of a wrapped
    // number.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  // Capped before the cast, so the count fits in a signed value; 1000 becomes 300.
  return std::chrono::seconds{static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, kMaxRetryAfter.count()))};
}

bool wait_unless_cancelled(std::chrono::nanoseconds duration, const std::atomic<bool>* cancel) {
  auto& clock = runtime::clock();
  const auto deadline = clock.now() + std::chrono::duration_cast<runtime::SteadyTime::duration>(duration);
  for (;;) {
    // Read before the clock, so a flag already set returns false even for a zero wait.
    if (cancel && cancel->load()) return false;
    const auto now = clock.now();
    if (now >= deadline) return true;
    clock.sleep_until(cancel ? std::min(deadline, now + kBackoffCancelPoll) : deadline, {});
  }
}

bool throttle_unless_cancelled(const std::atomic<bool>* cancel) {
  if (!cancel) return requests::throttle_api_request();
  if (cancel->load()) return false;
  std::stop_source stop;
  // Relays the flag to the pass's stop token until the pass has ended (the thread is stopped and joined
  // when `relay` goes out of scope).
  std::jthread relay([cancel, &stop](std::stop_token done) {
    // The local mutex and condition serve only as an interruptible timed wait: the predicate is
    // always false, so wait_for returns after 20 ms or once done is requested.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!done.stop_requested()) {
      if (cancel->load()) {
        stop.request_stop();
        return;
      }
      woken.wait_for(lock, done, kThrottleCancelPoll, [] { return false; });
    }
  });
  // A pass that ends while the flag is being set still reports false.
  return requests::throttle_api_request(stop.get_token()) && !cancel->load();
}

Result<http::Response> run_attempt_loop(const SendAttempt& send, const AttemptTexts& texts,
                                        const std::atomic<bool>* cancel,
                                        const std::function<void()>& before_attempt,
                                        const RateLimitTest& rate_limited) {
  for (int retry = 0;; ) {
    if (before_attempt) before_attempt();
    auto reply = send();
    std::chrono::seconds wait{};
    // The send's own text is replaced by kScanCancelledText, and nothing is tried again.
    if (!reply && reply.error().kind == ErrorKind::cancelled) {
      return fail(ErrorKind::cancelled, std::string(kScanCancelledText));
    }
    if (!reply) {
      // Transport failures and retryable replies share retry: failure, 500, then four failures end
      // here on the sixth attempt.
      if (retry >= kMaxRetries) return fail(ErrorKind::retryable, std::string(texts.connection_text));
      ++retry;
      wait = backoff(retry);
    } else if (retry < kMaxRetries && worth_retrying(*reply, rate_limited)) {
      ++retry;
      wait = retry_after_wait(*reply).value_or(backoff(retry));
    } else if (reply->status >= 200 && reply->status <= 299) {
      return reply;
    } else {
      return fail(kind_of_refusal(*reply, rate_limited),
                  std::string(texts.status_prefix) + http::status_text(reply->status));
    }
    if (!wait_unless_cancelled(wait, cancel)) return fail(ErrorKind::cancelled, std::string(kScanCancelledText));
  }
}

}  // namespace qd::scanner
