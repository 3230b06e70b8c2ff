#pragma once
// Drive's rate limits besides 429: a 403 whose error reasons say the request rate was too high. Drive asks
// for these to be retried with exponential back-off; every other 403 is final.
#include "platform/http/http.h"

namespace qd::services::google_drive {

// A 403 whose body's error.errors[] holds a reason "rateLimitExceeded" or "userRateLimitExceeded".
bool is_rate_limit(const http::Response& reply);

}  // namespace qd::services::google_drive
