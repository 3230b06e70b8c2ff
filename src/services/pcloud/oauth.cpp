/*
 * Runs the code exchange of the pCloud sign-in and decides the account's region. exchange_code
 * asks primary_host which host to try, runs exchange_pcloud_token there, and on failure runs it
 * once more on secondary_host's answer. The host that answered, then the reply's "locationid" and
 * "hostname", set CodeExchange::european. That flag decides whether the stored token gets
 * kEuTokenPrefix, which has_eu_prefix and strip_eu_prefix read back on later calls.
 */
#include "services/pcloud/oauth.h"

#include "requests/replies.h"
#include "logger/activity_log.h"
#include "platform/http/http.h"

namespace qd::services::pcloud {

using requests::signed_member;
using requests::text_member;

// This is a substring test, so "eapi.pcloud.com" matches and "api.pcloud.com" does not.
bool is_eu_host(std::string_view host) { return host.find("eapi") != std::string_view::npos; }

bool has_eu_prefix(std::string_view access_token) { return access_token.starts_with(kEuTokenPrefix); }

std::string_view strip_eu_prefix(std::string_view access_token) {
  return has_eu_prefix(access_token) ? access_token.substr(kEuTokenPrefix.size()) : access_token;
}

std::string_view primary_host(const CallbackRegion& region) {
  if (region.hostname == kUsHost) return kUsHost;
  if (region.hostname == kEuHost) return kEuHost;
  // Location id 2 picks the EU host only when the callback's host name matched neither API host.
  // For example, hostname "api.pcloud.com" with location id 2 still gives the US host.
  if (region.location_id == 2u) return kEuHost;
  return kUsHost;
}

std::string_view secondary_host(std::string_view primary) { return is_eu_host(primary) ? kUsHost : kEuHost; }

Result<nlohmann::json> exchange_pcloud_token(std::string_view host, std::string_view client_id,
                                             std::string_view client_secret, std::string_view code) {
  http::Request request;
  request.url = "https://" + std::string(host) + "/oauth2_token?client_id=" + http::url_encode(client_id) +
                "&client_secret=" + http::url_encode(client_secret) + "&code=" + http::url_encode(code);
  auto response = http::perform(request);
  const std::string host_text(host);
  if (!response) return fail(response.error().kind, "Request to " + host_text + " failed: " + response.error().text);
  // pCloud answers its failures with a JSON body and status 200 alike, so the status is not looked at.
  const auto reply = requests::parse_reply(response->body);
  if (reply.is_discarded()) {
    return fail("Failed to parse JSON from " + host_text + ": " + http::decode_error_text(request.url));
  }
  const auto result = signed_member(reply, "result");
  // A reply with a token is accepted unless it has a non-zero integer result. No result or result
  // 0 is accepted; result 2000 is refused even when a token is present.
  if (requests::member(reply, "access_token") && !(result && *result != 0)) return reply;
  return fail("Endpoint " + host_text + " returned result " + std::to_string(result.value_or(-1)) + ": " +
              text_member(reply, "error").value_or("No access token"));
}

Result<CodeExchange> exchange_code(std::string_view client_id, std::string_view client_secret,
                                   std::string_view code, const CallbackRegion& region) {
  const std::string_view primary = primary_host(region);
  // Records which host actually answered, because the EU decision below starts from it.
  std::string_view served = primary;
  auto reply = exchange_pcloud_token(primary, client_id, client_secret, code);
  if (!reply) {
    const std::string_view secondary = secondary_host(primary);
    logger::log_event(logger::catalog::kPCloudHostFallback,
                      "Primary host " + std::string(primary) + " failed (" + reply.error().text +
                          "), trying secondary host " + std::string(secondary));
    auto second = exchange_pcloud_token(secondary, client_id, client_secret, code);
    if (!second) {
      return fail("pCloud token exchange failed on both regional endpoints:\n- " + reply.error().text + "\n- " +
                  second.error().text);
    }
    reply = std::move(second);
    served = secondary;
  }
  // The checks run in order and stop at the first that finds Europe: the answering host, then
  // "locationid", then "hostname". For example, a US answer with "locationid": "2" is still
  // European.
  bool european = is_eu_host(served);
  if (!european) {
    const auto* location = requests::member(*reply, "locationid");
    european = location && ((location->is_number_unsigned() && location->get<std::uint64_t>() == 2) ||
                            (location->is_string() && location->get<std::string>() == "2"));
  }
  if (!european) {
    const auto hostname = text_member(*reply, "hostname");
    european = hostname && is_eu_host(*hostname);
  }
  return CodeExchange{std::move(*reply), european};
}

}  // namespace qd::services::pcloud
