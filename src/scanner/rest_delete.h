#pragma once
// How the engine sends a service's REST deletion (services::RestDeletion): the attempt loop of the
// listings, with one difference that only a deletion has. A retry that finds the item gone after an
// attempt whose outcome is unknown (no reply, or a 5xx that may have come after the service acted) counts
// as deleted: the earlier attempt most likely removed it, and the user asked for it to be gone.
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "scanner/attempt_loop.h"
#include "services/delete_role.h"

namespace qd::scanner {

// Waits for the process-wide request throttle; runs before every attempt, retries included.
using Throttle = std::function<void()>;

// Whether a refused reply says that the item does not exist (the service's "not found").
using GoneTest = std::function<bool(const http::Response&)>;

// Runs `send` through run_attempt_loop with no cancel flag (a deletion already started is let finish).
// Succeeds on a 200-299 reply, and on a reply that `gone` accepts when an earlier attempt's outcome was
// unknown. Otherwise fails as the attempt loop does.
Result<void> run_rest_delete(const SendAttempt& send, const AttemptTexts& texts, const Throttle& throttle,
                             const GoneTest& gone = services::status_is_not_found,
                             const RateLimitTest& rate_limited = {});

// The pass the engine lends each deletion: its REST deletions sent with http::perform through
// run_rest_delete with the deletion's own gone and rate-limit tests, `throttle` before every attempt.
services::DeletePass rest_delete_pass(Throttle throttle);

}  // namespace qd::scanner
