#pragma once
// Dropbox's rate limit besides 429: a 409 whose error is too_many_write_operations, at the top of the
// error or inside another tag (path_write/too_many_write_operations). Dropbox's answer to it is "Please
// retry this request".
#include "platform/http/http.h"

namespace qd::services::dropbox {

// A 409 whose body's "error" holds the tag "too_many_write_operations" at any depth.
bool is_rate_limit(const http::Response& reply);

}  // namespace qd::services::dropbox
