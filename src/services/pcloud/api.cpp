#include "services/pcloud/api.h"

#include <algorithm>

#include "requests/replies.h"
#include "services/pcloud/oauth.h"

namespace qd::services::pcloud {
namespace {

// The longest wait a reply may ask for; the scan's attempt loop holds the same bound.
constexpr std::uint64_t kMaxRetryAfterSeconds = 300;

}  // namespace

HostOrder host_order(std::string_view access_token) {
  const bool eu_first = has_eu_prefix(access_token);
  const std::string us = "https://" + std::string(kUsHost);
  const std::string eu = "https://" + std::string(kEuHost);
  return {std::string(strip_eu_prefix(access_token)), eu_first ? eu : us, eu_first ? us : eu};
}

Error status_error(const http::Response& reply, std::string text) {
  if (reply.status == 429) {
    const auto wait = requests::parse_unsigned_decimal(reply.header("Retry-After").value_or(""));
    if (wait) {
      return {ErrorKind::retry_after, std::move(text),
              std::chrono::seconds{static_cast<std::int64_t>(std::min(*wait, kMaxRetryAfterSeconds))}};
    }
    return Error::retryable(std::move(text));
  }
  if (reply.status == 404) return {ErrorKind::not_found, std::move(text), {}};
  return {requests::status_kind(reply.status), std::move(text), {}};
}

bool is_login_gone(std::int64_t result) { return result == 1000 || result == 2094; }

ErrorKind result_kind(std::int64_t result) {
  if (is_login_gone(result)) return ErrorKind::auth_expired;
  if (result == 2005 || result == 2009) return ErrorKind::not_found;
  if (result >= 5000 && result < 6000) return ErrorKind::retryable;
  return ErrorKind::permanent;
}

}  // namespace qd::services::pcloud
