// The Retry-After header of a refused reply, as the scan's attempt loop and the pCloud calls read it.
// Promises: a wait is between 0 and the cap; it is read only from a value of visible ASCII, and a value of
// plain digits gives exactly that many seconds (capped); pCloud's 429 waits the same.
#include <string>

#include "fuzz_check.h"
#include "scanner/attempt_loop.h"
#include "services/pcloud/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = qd::fuzz::as_text(data, size);
  qd::http::Response reply;
  reply.status = 429;
  reply.headers = {{"retry-after", std::string(value)}};
  const auto wait = qd::scanner::retry_after_wait(reply);
  if (wait) {
    QD_FUZZ_CHECK(wait->count() >= 0 && *wait <= qd::scanner::kMaxRetryAfter);
    for (unsigned char c : value) QD_FUZZ_CHECK(c > 0x20 && c < 0x7F);
  }
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto seconds = std::stoll(std::string(digits));
    QD_FUZZ_CHECK(wait && wait->count() == std::min<long long>(seconds, qd::scanner::kMaxRetryAfter.count()));
  }
  const auto refused = qd::services::pcloud::status_error(reply, "refused");
  if (refused.kind == qd::ErrorKind::retry_after) {
    QD_FUZZ_CHECK(refused.retry_after && refused.retry_after->count() >= 0 &&
                  *refused.retry_after <= qd::scanner::kMaxRetryAfter);
    QD_FUZZ_CHECK(refused.retry_after == wait);
  }
  return 0;
}
