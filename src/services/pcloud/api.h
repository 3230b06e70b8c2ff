#pragma once
// What every pCloud API call of the scan shares: the order in which the two regional hosts are tried for
// a stored token, and the kinds of its failures.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::services::pcloud {

// The hosts of a stored token, in the order to try them, and the token as the API takes it. A token with
// kEuTokenPrefix goes without it to the EU host first; any other token whole to the US host first.
struct HostOrder {
  std::string token;
  std::string first_base;   // "https://" and the host, no trailing "/"
  std::string second_base;
};
HostOrder host_order(std::string_view access_token);

// The kind of a reply outside 200-299: retry_after with its wait for a 429 whose "Retry-After" is a whole
// number of seconds (at most 300), retryable for another 429 or a 5xx, auth_expired for 401, not_found
// for 404, permanent otherwise.
Error status_error(const http::Response& reply, std::string text);

// Whether a "result" says the log-in is gone: 1000 ("Log in required.") and 2094 ("Invalid 'access_token'
// provided."). The rest of the 1000s ("Please provide ...") are arguments the call lacks.
bool is_login_gone(std::int64_t result);

// The kind of a non-zero "result": auth_expired when the log-in is gone, not_found for a folder or file
// that does not exist (2005, 2009), retryable for the service's internal errors (5000s), permanent
// otherwise.
ErrorKind result_kind(std::int64_t result);

}  // namespace qd::services::pcloud
