#pragma once
// What the sign-ins and the token refresh share: reading a token endpoint's reply, the form POST they send
// it with, and the current time in Unix seconds from the process clock.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::auth {

// Token lifetimes assumed when a reply has no unsigned "expires_in".
inline constexpr std::uint64_t kRedirectDefaultLifetime = 31536000;  // 365 days
inline constexpr std::uint64_t kDefaultLifetime = 3600;              // refresh and device-code sign-in

struct Tokens {
  std::string access_token;
  std::optional<std::string> refresh_token;  // when the reply has a text "refresh_token"
  std::uint64_t expires_at = 0;              // now + "expires_in", else now + the default lifetime (saturating)
};

// The tokens of a reply, or none when its "access_token" is not a text.
std::optional<Tokens> read_token_reply(const nlohmann::json& reply, std::uint64_t default_lifetime,
                                       std::uint64_t now);

// A reply described for an error text without any of its values, since a token reply holds secrets:
// "keys [access_token, expires_in]" for an object, "a JSON array" (and so on) for anything else.
std::string reply_keys_text(const nlohmann::json& reply);

// Whole seconds since the Unix epoch on the process clock's wall time (never below 0).
std::uint64_t now_unix_seconds();

// POSTs the fields as an application/x-www-form-urlencoded body; a set `cancel` cuts the request off.
Result<http::Response> post_form(std::string_view url, const http::Headers& fields,
                                 const std::atomic<bool>* cancel = nullptr);

bool is_success(const http::Response& response);

}  // namespace qd::auth
