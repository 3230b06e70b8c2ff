// The loopback listener's reading of the browser's sign-in redirect: the request target, its path and
// query pieces, and the callback values.
// Promises: the target is valid UTF-8 with no blank, CR or LF in it; the path is the target's start and
// holds no "?"; no query piece holds "&" or "?"; the API host picked from a callback is always one of the
// two pCloud hosts, whatever host name the callback gives.
#include <string>

#include "auth/callback_request.h"
#include "fuzz_check.h"
#include "platform/runtime/utf8.h"
#include "services/pcloud/oauth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = qd::fuzz::as_text(data, size);
  const std::string target = qd::auth::request_target(request);
  QD_FUZZ_CHECK(qd::utf8::is_valid(target));
  QD_FUZZ_CHECK(!target.empty());
  QD_FUZZ_CHECK(target.find_first_of(" \r\n") == std::string::npos);
  const auto path = qd::auth::target_path(target);
  QD_FUZZ_CHECK(std::string_view(target).starts_with(path) && path.find('?') == std::string_view::npos);
  for (const auto part : qd::auth::query_parts(target)) QD_FUZZ_CHECK(part.find_first_of("&?") == std::string_view::npos);
  // The raw request as a target too: the fuzzer reaches the query readers faster.
  for (const auto& text : {target, std::string(request)}) {
    const auto callback = qd::auth::read_callback(text);
    const auto host = qd::services::pcloud::primary_host(callback.region);
    QD_FUZZ_CHECK(host == qd::services::pcloud::kUsHost || host == qd::services::pcloud::kEuHost);
    QD_FUZZ_CHECK(qd::services::pcloud::secondary_host(host) != host);
  }
  return 0;
}
