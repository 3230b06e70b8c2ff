#pragma once
// Renewing an OAuth access token before it runs out (the refresh-token grant of RFC 6749, section 6). The
// scan, folder browsing and the deletion pass their opened record through it before they use it.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::auth {

// A token that expires within this many seconds, or has expired, is renewed.
inline constexpr std::uint64_t kRefreshMargin = 300;

// Blocking; call it from a task with a record whose credentials are opened (plain). Returns the record
// unchanged when it has no expiresAt, expires later than now + 300 s, has no refreshToken, or the provider
// has no entry in the OAuth provider table; otherwise passes the request throttle once and asks the
// table's token endpoint (a pCloud token with the "EU:::" prefix: the EU host's) for a new token.
// Updated: accessToken (the prefix kept), refreshToken when the reply brings one, expiresAt now +
// "expires_in" (3600 without one). A refusal by the service (non-2xx, not JSON, no access token) returns
// the record unchanged and is not reported: the caller's own request then reports the failure. Fails only
// with "Missing client ID" or the HTTP client's failure description when no reply came.
Result<StorageData> refresh_oauth_token(StorageData record, std::string_view provider);

// The same, given up while `cancel` (may be null) is set: the refresh then sends nothing, or its request is
// cut off, and it fails with kind cancelled. For a refresh in the middle of a scan, which Stop must end.
Result<StorageData> refresh_oauth_token_unless_cancelled(StorageData record, std::string_view provider,
                                                         const std::atomic<bool>* cancel);

}  // namespace qd::auth
