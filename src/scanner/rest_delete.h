#pragma once
// The deletion request of the REST services (Google Drive, OneDrive, Dropbox): the attempt loop of the
// listings, with one difference that only a deletion has. A retry that finds the item gone after an
// attempt whose outcome is unknown (no reply, or a 5xx that may have come after the service acted) counts
// as deleted: the earlier attempt most likely removed it, and the user asked for it to be gone.
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "scanner/attempt_loop.h"

namespace qd::scanner {

// Waits for the process-wide request throttle; runs before every attempt, retries included.
using Throttle = std::function<void()>;

// Whether a refused reply says that the item does not exist (the service's "not found").
using GoneTest = std::function<bool(const http::Response&)>;

inline bool status_is_not_found(const http::Response& reply) {
  return reply.status == 404;
}

// Runs `send` through run_attempt_loop with no cancel flag (a deletion already started is let finish).
// Succeeds on a 200-299 reply, and on a reply that `gone` accepts when an earlier attempt's outcome was
// unknown. Otherwise fails as the attempt loop does.
Result<void> run_rest_delete(const SendAttempt& send, const AttemptTexts& texts, const Throttle& throttle,
                             const GoneTest& gone = status_is_not_found);

// The refusal of an item id that a service's check did not accept: "Invalid {service} item id for
// deletion: {id}" (kind permanent). Sent before any request.
std::unexpected<Error> invalid_item_id(std::string_view service, std::string_view id);

}  // namespace qd::scanner
