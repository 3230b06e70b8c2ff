#include "scanner/rest_delete.h"

#include <optional>
#include <utility>

namespace qd::scanner {

Result<void> run_rest_delete(const SendAttempt& send, const AttemptTexts& texts, const Throttle& throttle,
                             const GoneTest& gone, const RateLimitTest& rate_limited) {
  bool outcome_unknown = false;
  std::optional<http::Response> last_reply;
  // The flag is read only after a refusal, and the refused attempt itself had a reply below 500, so a set
  // flag always comes from an earlier attempt.
  const SendAttempt tracked = [&]() -> Result<http::Response> {
    auto reply = send();
    if (!reply || reply->status >= 500) outcome_unknown = true;
    if (reply) {
      last_reply = *reply;
    } else {
      last_reply.reset();
    }
    return reply;
  };
  auto reply = run_attempt_loop(tracked, texts, nullptr, throttle, rate_limited);
  if (reply) return {};
  if (outcome_unknown && last_reply && last_reply->status < 500 && gone(*last_reply)) return {};
  return std::unexpected(std::move(reply.error()));
}

services::DeletePass rest_delete_pass(Throttle throttle) {
  return {.send_rest = [throttle = std::move(throttle)](const services::RestDeletion& deletion) {
    const AttemptTexts texts{deletion.connection_text, deletion.status_prefix};
    return run_rest_delete([&] { return http::perform(deletion.request); }, texts, throttle, deletion.gone,
                           deletion.rate_limited);
  }};
}

}  // namespace qd::scanner
