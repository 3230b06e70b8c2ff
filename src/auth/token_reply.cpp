/*
 * Reads a token endpoint's JSON reply into Tokens with an expiry that cannot wrap, describes a
 * reply by its key names alone, and gives the process clock's wall time in whole Unix seconds. It
 * also sends a form-encoded POST that a cancel flag can cut off, and tests a response for a 2xx
 * status. read_token_reply takes the current time as an argument instead of reading the clock, so
 * a caller can pass now_unix_seconds or a fixed value.
 */
#include "auth/token_reply.h"

#include <limits>

#include "requests/replies.h"
#include "platform/runtime/clock.h"

namespace qd::auth {

std::optional<Tokens> read_token_reply(const nlohmann::json& reply, std::uint64_t default_lifetime,
                                       std::uint64_t now) {
  // Without a text "access_token" the reply yields nothing, whatever else it holds; the refresh
  // tests expect a numeric access_token to leave the record unchanged.
  auto access = requests::text_member(reply, "access_token");
  if (!access) return std::nullopt;
  // Any "expires_in" that unsigned_member does not accept falls back to the caller's default; the
  // refresh tests show a missing, a negative and a fractional value all giving the default.
  const std::uint64_t lifetime = requests::unsigned_member(reply, "expires_in").value_or(default_lifetime);
  // A lifetime past the end of time saturates: wrapped around, it would make a fresh token look expired.
  const std::uint64_t expires_at =
      lifetime > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                  : now + lifetime;
  // The refresh token is set only when the reply has it as text; otherwise it stays empty.
  return Tokens{std::move(*access), requests::text_member(reply, "refresh_token"), expires_at};
}

std::string reply_keys_text(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::string("a JSON ") + reply.type_name();
  std::string keys;
  for (const auto& item : reply.items()) {
    if (!keys.empty()) keys += ", ";
    keys += item.key();
  }
  return "keys [" + keys + "]";
}

std::uint64_t now_unix_seconds() {
  const auto since = runtime::clock().wall_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A wall time before the epoch clamps to 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Result<http::Response> post_form(std::string_view url, const http::Headers& fields,
                                 const std::atomic<bool>* cancel) {
  http::Request request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = http::form_encode(fields);
  request.cancel = cancel;
  return http::perform(request);
}

bool is_success(const http::Response& response) { return response.status >= 200 && response.status <= 299; }

}  // namespace qd::auth
