#pragma once
// The device-code sign-in (RFC 8628) behind the commands init_oauth_flow and poll_and_fetch_quota: ask the
// service for a device and a user code, then poll its token endpoint until the user has approved, and read
// the account figures. The page reaches neither; both stay registered and answer when called.
#include <chrono>
#include <functional>
#include <string_view>

#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::auth {

inline constexpr std::chrono::seconds kPollInterval{5};
inline constexpr std::chrono::seconds kSlowDownStep{5};
inline constexpr int kMaxPollAttempts = 60;

struct DeviceFlowOptions {
  // The wait between two token requests; the process clock's sleep unless a test gives its own.
  std::function<void(std::chrono::seconds)> sleep;
};

// Logs "OAuth Init" and POSTs client_id and the table's scope to the device endpoint. Fails with
// "Provider '{}' OAuth configuration not found in backend.", "MISSING_CLIENT_ID:{setting}", the HTTP
// client's failure description (an empty device endpoint included), "Device Auth Error: {body}", or the
// HTTP client's decoding text when the reply is not a DeviceFlowResponse.
Result<DeviceFlowResponse> request_device_code(std::string_view provider);

// Polls the token endpoint with the device code: first at once, then after every "authorization_pending"
// (5 s, 5 s more after each "slow_down"), at most 60 requests. Returns the account's record with sealed
// tokens. Fails with "Authorization was declined by the user.", "Device code expired. Please try connecting
// again.", "OAuth polling error: {body}", "Unexpected token response: {keys}" (never the reply's values),
// "Authorization timed out. Please try again." or the text of the account figures.
Result<StorageData> poll_device_token(std::string_view provider, std::string_view device_code,
                                      const DeviceFlowOptions& options = {});

}  // namespace qd::auth
