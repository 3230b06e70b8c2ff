#pragma once
// Reading the browser's redirect to the loopback listener: the request target of its first line and the
// values of its query that the sign-in needs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/account_role.h"

namespace qd::auth {

// The second word of the request's first line (up to the first line feed, a carriage return before it
// dropped), or "/" when there is none. The bytes are read as UTF-8, ill-formed sequences replaced.
std::string request_target(std::string_view request);
// The target without its query.
std::string_view target_path(std::string_view target);
// The pieces between "&" of the text between the first "?" and the next "?" (or the end); none without "?".
std::vector<std::string_view> query_parts(std::string_view target);

struct Callback {
  std::optional<std::string> state;  // the first "state=", percent-decoded
  std::optional<std::string> error;  // the first "error=", as sent
  std::optional<std::string> code;   // the first "code=", percent-decoded (may be empty)
  services::CallbackRegion region;  // the last non-empty "hostname" (decoded), the last "locationid"
};
Callback read_callback(std::string_view target);

}  // namespace qd::auth
