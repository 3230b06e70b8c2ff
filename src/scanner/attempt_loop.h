#pragma once
// The attempt loop of the REST listings (and of the per-item deletion): transport failures, 429 or 5xx
// replies and the replies the service calls rate limits are tried again up to five times, after the
// "Retry-After" seconds when the reply gives a whole number, else after 2, 4, 8, 16 and 32 seconds. Waits
// run on the process clock and end early when the scan is cancelled.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::scanner {

inline constexpr int kMaxRetries = 5;
// A longer Retry-After counts as this much, so one reply cannot hold a scan for hours.
inline constexpr std::chrono::seconds kMaxRetryAfter{300};
// The error text of a wait cut short by cancel_scan (kind cancelled).
inline constexpr std::string_view kScanCancelledText = "Scan cancelled.";

struct AttemptTexts {
  std::string_view connection_text;  // after the sixth transport failure: "Failed to connect to Google API"
  std::string_view status_prefix;    // before the status of a refused reply: "Google API error: HTTP "
};

// One attempt: the reply with whatever status, or a transport failure.
using SendAttempt = std::function<Result<http::Response>()>;

// Whether a refused reply is the service's own rate limit (Drive's 403 rateLimitExceeded), which is
// waited out like a 429. Empty: the service has none beyond 429.
using RateLimitTest = std::function<bool(const http::Response&)>;

// Runs attempts until one answers 200-299 and returns that reply. Fails with the connection text (kind
// retryable) when the sixth attempt gets no reply, with the status prefix and "404 Not Found" (or the
// sixth 429/5xx/rate limit, kind retryable) for a reply outside 200-299, and with kScanCancelledText (kind
// cancelled) when `cancel` is set during a wait. `before_attempt` runs before every attempt, retries included (the request
// throttle); a wait does not hold it.
Result<http::Response> run_attempt_loop(const SendAttempt& send, const AttemptTexts& texts,
                                        const std::atomic<bool>* cancel,
                                        const std::function<void()>& before_attempt = {},
                                        const RateLimitTest& rate_limited = {});

// The wait a reply asks for: its "Retry-After" when the value is made of visible ASCII only and is an
// optional "+" and decimal digits that fit in 64 bits, capped at kMaxRetryAfter; nullopt otherwise (no
// header, an HTTP date, any other text).
std::optional<std::chrono::seconds> retry_after_wait(const http::Response& reply);

// Waits `duration` on the process clock; false when `cancel` was set first (checked at least every 100 ms).
bool wait_unless_cancelled(std::chrono::nanoseconds duration, const std::atomic<bool>* cancel);

// One pass through the process-wide request throttle that `cancel` ends early (it is looked at every
// 20 ms while the pass waits); false when it did. With no flag, the plain pass.
bool throttle_unless_cancelled(const std::atomic<bool>* cancel);

}  // namespace qd::scanner
