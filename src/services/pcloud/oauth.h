#pragma once
// pCloud's OAuth endpoints, its two regional API hosts and the code exchange of the sign-in. An account
// lives in one region; every call for it goes to that region's host, and a European account's stored
// access token carries kEuTokenPrefix so that later calls find the host again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::pcloud {

inline constexpr std::string_view kClientIdSetting = "VITE_PCLOUD_CLIENT_ID";
inline constexpr std::string_view kClientSecretSetting = "VITE_PCLOUD_CLIENT_SECRET";
inline constexpr std::string_view kAuthorizationUrl = "https://my.pcloud.com/oauth2/authorize";
inline constexpr std::string_view kScope = "";
inline constexpr std::string_view kUsHost = "api.pcloud.com";
inline constexpr std::string_view kEuHost = "eapi.pcloud.com";
inline constexpr std::string_view kTokenUrl = "https://api.pcloud.com/oauth2_token";
inline constexpr std::string_view kEuTokenUrl = "https://eapi.pcloud.com/oauth2_token";
inline constexpr std::string_view kEuTokenPrefix = "EU:::";

// Whether a host name is the European one (the only one whose name holds "eapi").
bool is_eu_host(std::string_view host);
bool has_eu_prefix(std::string_view access_token);
// The token without kEuTokenPrefix, or unchanged.
std::string_view strip_eu_prefix(std::string_view access_token);

// The region hints of the sign-in callback: its "hostname" (percent-decoded, non-empty) and "locationid".
using CallbackRegion = services::CallbackRegion;

// The host to try first: the callback's host name when it is exactly one of the two API hosts (any other
// name is ignored, so a forged callback cannot send the code and the secret elsewhere); else the EU host
// for location id 2; else the US host.
std::string_view primary_host(const CallbackRegion& region);
// The other region's host.
std::string_view secondary_host(std::string_view primary);

// One exchange attempt: GET https://{host}/oauth2_token with the client ID, the secret (sent even when
// empty) and the code, percent-encoded. Succeeds with the reply when it has "access_token" and its "result"
// is not a non-zero integer. Fails with "Request to {host} failed: {}", "Failed to parse JSON from {host}:
// {}" or "Endpoint {host} returned result {n}: {error}" (n -1 when there is no integer result).
Result<nlohmann::json> exchange_pcloud_token(std::string_view host, std::string_view client_id,
                                             std::string_view client_secret, std::string_view code);

struct CodeExchange {
  nlohmann::json reply;
  bool european = false;  // the stored token gets kEuTokenPrefix
};

// The sign-in's exchange: the primary host, then once the secondary host after a WARN entry "pCloud Host
// Fallback". Fails with "pCloud token exchange failed on both regional endpoints:\n- {}\n- {}". The account
// is European when the EU host answered, or the reply's "locationid" is 2 (number or text), or its
// "hostname" names the EU host.
Result<CodeExchange> exchange_code(std::string_view client_id, std::string_view client_secret,
                                   std::string_view code, const CallbackRegion& region);

}  // namespace qd::services::pcloud
