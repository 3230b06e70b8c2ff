#include "services/google_drive/rate_limit.h"

#include <nlohmann/json.hpp>

#include "requests/paging.h"

namespace qd::services::google_drive {

bool is_rate_limit(const http::Response& reply) {
  if (reply.status != 403) return false;
  const auto body = requests::parse_reply(reply.body);
  const auto* error = requests::member(body, "error");
  if (!error) return false;
  for (const auto& item : requests::array_member(*error, "errors")) {
    const auto reason = requests::text_member(item, "reason");
    if (reason == "rateLimitExceeded" || reason == "userRateLimitExceeded") return true;
  }
  return false;
}

}  // namespace qd::services::google_drive
