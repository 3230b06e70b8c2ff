#pragma once
// The way out of a paged REST listing: each page request goes through the caller's sender, which in the
// product is the scan's attempt loop behind the request throttle, so a service folder needs no link to the
// scan engine.
#include <cstddef>
#include <functional>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::http {

// Sends one page request and answers its 2xx reply, or fails with the text the listing then ends with.
using PageSender = std::function<Result<Response>(const Request&)>;

// A folder whose listing goes on past this many pages fails instead of being scanned in part; it also ends
// a service that keeps handing out new page tokens, links or cursors.
inline constexpr std::size_t kMaxScanPages = 10000;

}  // namespace qd::http
