#pragma once
// Deleting one pCloud file, on the account's regional API host first and once on the other.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::pcloud {

// One attempt on one host: GET {base}/deletefile?access_token={token, percent-encoded}&fileid={id} with the
// bearer token. Fails with the HTTP client's failure description (its address without the query, which
// carries the token), "HTTP {status}" outside 200-299, or the reply's "error" text ("Unknown error") unless
// its "result" is the integer 0.
Result<void> delete_file_on(std::string_view base, std::string_view access_token, std::string_view file_id);

// The hosts in host_order's order (an "EU:::" token goes without its prefix to the EU host first). When
// both fail: "pCloud delete failed: {first} (Fallback: {second})". No throttle, no retry: the pass is not
// used. An id other than decimal digits is refused before any request.
Result<void> delete_item(std::string_view access_token, std::string_view file_id, const DeletePass& pass);

}  // namespace qd::services::pcloud
