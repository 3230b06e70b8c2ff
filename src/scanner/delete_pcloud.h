#pragma once
// Deleting one pCloud file, on the account's regional API host first and once on the other.
#include <string_view>

#include "platform/runtime/error.h"

namespace qd::scanner {

inline constexpr std::string_view kPCloudGlobalApi = "https://api.pcloud.com";
inline constexpr std::string_view kPCloudEuApi = "https://eapi.pcloud.com";

// One attempt on one host: GET {base}/deletefile?access_token={token, percent-encoded}&fileid={id} with the
// bearer token. Fails with the HTTP client's failure description (its address without the query, which
// carries the token), "HTTP {status}" outside 200-299, or the reply's "error" text ("Unknown error") unless
// its "result" is the integer 0.
Result<void> delete_pcloud_file(std::string_view base, std::string_view access_token,
                                std::string_view file_id);

// A token that begins with "EU:::" is an EU account's: the prefix is cut off and the EU host is tried
// first, else the global host. When both fail: "pCloud delete failed: {first} (Fallback: {second})". No
// throttle, no retry. An id other than decimal digits is refused before any request.
Result<void> delete_pcloud_item(std::string_view file_id, std::string_view access_token);

}  // namespace qd::scanner
