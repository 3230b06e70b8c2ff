#pragma once
// What the JSON replies of every service are read with: the figures a service reports about an account,
// and the readers of the reply fields they are taken from.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::requests {

struct AccountFigures {
  std::string email;
  std::string user_id;
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> available;  // when the service reports it; otherwise total minus used
  bool operator==(const AccountFigures&) const = default;
};

// The member `key` of an object, or nullptr (also when `value` is not an object).
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A JSON string member, else none.
inline std::optional<std::string> text_member(const nlohmann::json& value, std::string_view key) {
  const auto* m = member(value, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// A non-negative integer within 64 bits, else none (null, a string, a negative or fractional number).
inline std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key) {
  const auto* m = member(value, key);
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<std::uint64_t>();
}

// An integer as a signed 64-bit number, else none (a fraction, a non-number, beyond the signed range).
inline std::optional<std::int64_t> signed_member(const nlohmann::json& value, std::string_view key) {
  const auto* m = member(value, key);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return std::nullopt;
}

// Parses a reply body; a discarded value (is_discarded()) when it is not JSON.
inline nlohmann::json parse_reply(std::string_view body) {
  return nlohmann::json::parse(body, nullptr, false);
}

// An unsigned decimal text: an optional "+", then digits only, within 64 bits; else none.
inline std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The kind of a refused account request: 401 means the token is no longer accepted, 5xx may pass.
inline ErrorKind status_kind(long status) {
  if (status == 401) return ErrorKind::auth_expired;
  if (status >= 500) return ErrorKind::retryable;
  return ErrorKind::permanent;
}

// A request to `url` carrying the access token as a bearer.
inline http::Request bearer_request(std::string_view url, std::string_view access_token, std::string method = "GET") {
  http::Request request;
  request.method = std::move(method);
  request.url = std::string(url);
  request.bearer = std::string(access_token);
  return request;
}

// One account request whose reply must be 2xx JSON. Fails with the HTTP client's failure description when
// no reply came, with `status_prefix` and the status text ("401 Unauthorized") for a status outside 200 to
// 299, and with the decoding description for a body that is not JSON.
inline Result<nlohmann::json> fetch_json(const http::Request& request, std::string_view status_prefix) {
  auto response = http::perform(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail(status_kind(response->status), std::string(status_prefix) + http::status_text(response->status));
  }
  auto reply = parse_reply(response->body);
  if (reply.is_discarded()) return fail(http::decode_error_text(request.url));
  return reply;
}

}  // namespace qd::requests
