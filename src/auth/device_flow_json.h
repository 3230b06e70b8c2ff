#pragma once
// Reading a service's OAuth device-authorization reply into a DeviceFlowResponse, straight from the
// response text. Failures carry the position where reading stopped: "{error} at line {l} column {c}",
// the column being the number of bytes read on that line.
#include <expected>
#include <string>
#include <string_view>

#include "records/records.h"

namespace qd::auth {

// An object is read by key (unknown keys are skipped but must be well-formed; a repeated known key fails
// with "duplicate field `{key}`"; device_code, user_code, verification_uri and expires_in are required),
// an array by position (six elements). Anything but white space after the value fails with "trailing
// characters"; nesting 128 levels deep fails with "recursion limit exceeded".
std::expected<DeviceFlowResponse, std::string> parse_device_flow_response(std::string_view text);

}  // namespace qd::auth
