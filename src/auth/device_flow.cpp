/*
 * Runs both halves of the device-code sign-in. Each half first resolves the provider's OAuth entry
 * and client id through registration, then posts forms to the service. request_device_code makes
 * one request and decodes it with the device-flow reader. poll_device_token repeats token
 * requests, sorting each unsuccessful reply by the error words in its body, and on success turns
 * the tokens into an account record with sealed credentials. The device code from the first call
 * is what the second sends.
 */
#include "auth/device_flow.h"

#include "auth/account_quota.h"
#include "auth/client_config.h"
#include "records/credentials.h"
#include "requests/replies.h"
#include "records/text_utils.h"
#include "auth/token_reply.h"
#include "auth/device_flow_json.h"
#include "logger/activity_log.h"
#include "platform/runtime/clock.h"

namespace qd::auth {
namespace {

// The grant type RFC 8628 assigns to device-code token requests, sent as grant_type on every poll.
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";


struct Registration {
  OAuthProviderConfig config;
  std::string client_id;
};

// Fails first when the provider has no OAuth entry, then when its client-id setting has no value;
// both callers stop on either before any request is made.
Result<Registration> registration(std::string_view provider) {
  const auto config = lookup_oauth_provider_config(provider);
  if (!config) return fail("Provider '" + std::string(provider) + "' OAuth configuration not found in backend.");
  auto client_id = lookup_client_config_value(config->client_id_key);
  if (!client_id) return fail(missing_client_id_text(config->client_id_key));
  return Registration{*config, std::move(*client_id)};
}

}  // namespace

Result<DeviceFlowResponse> request_device_code(std::string_view provider) {
  logger::log_event(logger::catalog::kOAuthInit, "Initializing OAuth for " + std::string(provider));
  auto reg = registration(provider);
  if (!reg) return std::unexpected(reg.error());
  auto response =
      post_form(reg->config.device_code_url, {{"client_id", reg->client_id}, {"scope", std::string(reg->config.scope)}});
  if (!response) return std::unexpected(response.error());
  if (!is_success(*response)) return fail("Device Auth Error: " + response->body);
  auto decoded = parse_device_flow_response(response->body);
  if (!decoded) return fail(http::decode_error_text(reg->config.device_code_url));
  return *decoded;
}

Result<StorageData> poll_device_token(std::string_view provider, std::string_view device_code,
                                      const DeviceFlowOptions& options) {
  auto reg = registration(provider);
  if (!reg) return std::unexpected(reg.error());
  // A test can pass its own sleep through the options so polling runs without real waiting.
  const auto sleep = options.sleep ? options.sleep : [](std::chrono::seconds s) { runtime::sleep_for(s); };
  const http::Headers fields{
      {"client_id", reg->client_id}, {"device_code", std::string(device_code)}, {"grant_type", std::string(kDeviceGrant)}};

  // The wait only grows: after two slow_down replies it is 15 s for every later wait, pending ones
  // included.
  std::chrono::seconds interval = kPollInterval;
  // The limit is checked before each request, so attempt 61 fails without sending; with only
  // pending replies that means 60 requests and 60 waits of 5 s.
  for (int attempt = 1;; ++attempt) {
    if (attempt > kMaxPollAttempts) return fail("Authorization timed out. Please try again.");
    auto response = post_form(reg->config.token_url, fields);
    if (!response) return std::unexpected(response.error());
    if (is_success(*response)) {
      const auto reply = requests::parse_reply(response->body);
      if (reply.is_discarded()) return fail(http::decode_error_text(reg->config.token_url));
      auto tokens = read_token_reply(reply, kDefaultLifetime, now_unix_seconds());
      // The reply may hold a refresh token even without an access token: only its key names are shown.
      if (!tokens) return fail("Unexpected token response: " + reply_keys_text(reply));
      auto record = fetch_account_quota(provider, std::move(tokens->access_token), std::move(tokens->refresh_token),
                                        tokens->expires_at);
      // A failure of the account lookup is passed on unchanged.
      if (!record) return record;
      return records::seal_record_credentials(std::move(*record));
    }
    const std::string& body = response->body;
    // The body is matched by substring only, in this order; a reply with none of the known words
    // ends polling with the body in the message.
    if (records::contains(body, "authorization_pending")) {
      sleep(interval);
    } else if (records::contains(body, "slow_down")) {
      interval += kSlowDownStep;
      sleep(interval);
    } else if (records::contains(body, "authorization_declined") || records::contains(body, "access_denied")) {
      return fail("Authorization was declined by the user.");
    } else if (records::contains(body, "expired_token")) {
      return fail("Device code expired. Please try connecting again.");
    } else {
      return fail("OAuth polling error: " + body);
    }
  }
}

}  // namespace qd::auth
